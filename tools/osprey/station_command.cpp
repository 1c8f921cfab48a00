#include "tools/osprey/station_command.h"

#include <arpa/inet.h>

#include <cstdio>

#include "platform/files/files.h"
#include "platform/interrupt/interrupt.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/number_argument.h"
#include "tools/osprey/station/board.h"
#include "tools/osprey/station/grid_server.h"
#include "tools/osprey/station/recipe.h"
#include "tools/osprey/station/station.h"

namespace osprey::tool {
namespace {

constexpr size_t kMaxRecipeBytes = 1 << 20;
constexpr uint32_t kLongestSettle = 24 * 3600;
constexpr char kUsage[] =
    "osprey station --recipe FILE [--reports DIR] [--listen ADDR:PORT] [--again] "
    "[--settle SECONDS] [--json]";

// "127.0.0.1:8086" or "[::1]:8086"; the address must be a numeric one.
bool parse_listen(const std::string& text, StationArguments& arguments) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return false;
  std::string address = text.substr(0, colon);
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  if (bracketed)
    address = address.substr(1, address.size() - 2);
  unsigned char binary[16];
  const bool numeric = bracketed ? inet_pton(AF_INET6, address.c_str(), binary) == 1
                                 : inet_pton(AF_INET, address.c_str(), binary) == 1;
  const std::optional<DWORD> port = parse_number(text.substr(colon + 1));
  if (!numeric || !port || *port > 0xFFFF)
    return false;
  arguments.listen_address = address;
  arguments.listen_port = static_cast<uint16_t>(*port);
  return true;
}

std::optional<station::Recipe> load_recipe(const std::string& path) {
  platform::files::FileOutcome outcome;
  const auto bytes = platform::files::read_file(path, kMaxRecipeBytes + 1, &outcome);
  if (!bytes) {
    std::fprintf(stderr, "osprey: cannot read the recipe %s: %s\n", path.c_str(),
                 outcome.describe().c_str());
    return std::nullopt;
  }
  if (bytes->size() > kMaxRecipeBytes) {
    std::fprintf(stderr, "osprey: the recipe %s is larger than 1 MiB\n", path.c_str());
    return std::nullopt;
  }
  std::string error;
  std::optional<station::Recipe> recipe =
      station::parse_recipe(std::string(bytes->begin(), bytes->end()), error);
  if (!recipe)
    std::fprintf(stderr, "osprey: the recipe %s is refused: %s\n", path.c_str(), error.c_str());
  return recipe;
}

void print_summary(const station::StationSummary& summary, bool json) {
  if (json) {
    nlohmann::json drives = nlohmann::json::array();
    for (const station::DriveSummary& drive : summary.drives)
      drives.push_back({{"serial", drive.serial},
                        {"port", drive.port},
                        {"state", drive.state},
                        {"failed_step", drive.failed_step},
                        {"reason", drive.reason},
                        {"report", drive.report}});
    print_json({{"passed", summary.passed},
                {"failed", summary.failed},
                {"interrupted", summary.interrupted},
                {"skipped", summary.skipped},
                {"reports_not_written", summary.unwritten},
                {"was_interrupted", summary.was_interrupted},
                {"drives", drives}});
    return;
  }
  for (const station::DriveSummary& drive : summary.drives)
    std::printf("%-10s %-12s %-20s %s%s%s\n", drive.port.c_str(), drive.state.c_str(),
                drive.serial.c_str(), drive.failed_step.c_str(),
                drive.failed_step.empty() ? "" : ": ", drive.reason.c_str());
  std::printf("Passed %u, failed %u, interrupted %u, skipped %u (passed before)\n", summary.passed,
              summary.failed, summary.interrupted, summary.skipped);
}

}  // namespace

std::optional<StationArguments> parse_station_arguments(const std::vector<std::string>& words) {
  StationArguments arguments;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_value = i + 1 < words.size();
    bool ok = true;
    if (word == "--again") {
      arguments.again = true;
    } else if (word == "--recipe" && has_value) {
      arguments.recipe = words[++i];
    } else if (word == "--reports" && has_value) {
      arguments.reports = words[++i];
      ok = !arguments.reports.empty();
    } else if (word == "--listen" && has_value) {
      ok = parse_listen(words[++i], arguments);
    } else if (word == "--settle" && has_value) {
      const std::optional<DWORD> seconds = parse_number(words[++i]);
      ok = seconds && *seconds <= kLongestSettle;
      arguments.settle_seconds = seconds.value_or(0);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "osprey: station: bad argument %s; usage: %s\n", word.c_str(), kUsage);
      return std::nullopt;
    }
  }
  if (arguments.recipe.empty()) {
    std::fprintf(stderr, "osprey: station needs --recipe FILE; usage: %s\n", kUsage);
    return std::nullopt;
  }
  return arguments;
}

int run_station_command(const std::vector<std::string>& words, bool json) {
  const std::optional<StationArguments> arguments = parse_station_arguments(words);
  if (!arguments)
    return kExitUsage;
  const std::optional<station::Recipe> recipe = load_recipe(arguments->recipe);
  if (!recipe)
    return kExitUsage;
  station::StationOptions options;
  options.reports = arguments->reports;
  options.again = arguments->again;
  options.settle_ms = arguments->settle_seconds * 1000;
  station::Board board;
  station::GridServer grid(
      board, {arguments->listen_address, arguments->listen_port, arguments->reports, {}});
  std::string error;
  if (!grid.start(&error)) {
    std::fprintf(stderr, "osprey: station: %s; --listen ADDR:PORT chooses another\n",
                 error.c_str());
    return kExitFailed;
  }
  // With --json standard output holds the summary alone.
  std::fprintf(json ? stderr : stdout, "Port grid: %s\n", grid.url().c_str());
  std::fflush(json ? stderr : stdout);
  const platform::interrupt::Watch watch;
  station::StationSummary summary;
  const bool ran = station::run_station(*recipe, options, board, summary, error);
  grid.stop();
  if (!ran) {
    std::fprintf(stderr, "osprey: station: %s\n", error.c_str());
    return kExitFailed;
  }
  print_summary(summary, json);
  if (summary.was_interrupted) {
    std::fprintf(stderr, "osprey: station: interrupted; the runs in hand ended at a safe point\n");
    return kExitInterrupted;
  }
  if (summary.unwritten != 0)
    std::fprintf(stderr, "osprey: station: %u report(s) could not be written\n", summary.unwritten);
  return summary.failed == 0 && summary.unwritten == 0 ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool
