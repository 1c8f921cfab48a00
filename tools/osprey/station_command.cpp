/*
 * Runs the `osprey station` command from its argument words to an exit status. It parses the
 * arguments, loads and hashes the recipe, and prepares the report folder. It then starts the grid
 * server, runs the line, stops the server, and prints the summary as a table or as JSON. Each
 * setup step returns its own exit code before the next one starts, so no drive is touched until
 * the recipe, the folder and the listen address are all usable.
 */
#include "tools/osprey/station_command.h"

#include <nettle/sha2.h>

#include <cstdio>

#include "platform/files/files.h"
#include "platform/interrupt/interrupt.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/number_argument.h"
#include "tools/osprey/station/board.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/grid_server.h"
#include "tools/osprey/station/recipe.h"
#include "tools/osprey/station/station.h"
#include "tools/osprey/station/text_forms.h"

namespace osprey::tool {
namespace {

// The file is read with one byte more than this, so a larger file is detected rather than cut off.
constexpr size_t kMaxRecipeBytes = 1 << 20;
// 86400 seconds; times 1000 that is 86,400,000, which stays well inside the uint32_t settle_ms.
constexpr uint32_t kLongestSettle = 24 * 3600;
constexpr char kUsage[] =
    "osprey station --recipe FILE [--reports DIR] [--listen ADDR:PORT] [--again] "
    "[--settle SECONDS] [--json]";

// Returns the digest as 64 lowercase hex digits.
std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// The recipe, and the SHA-256 of its file in `sha256`.
std::optional<station::Recipe> load_recipe(const std::string& path, std::string& sha256) {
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
  // The hash covers the exact bytes read and is the one given to the report folder.
  sha256 = sha256_hex(*bytes);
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
                        {"bad_blocks", drive.bad_blocks},
                        {"duration_ms", drive.duration_ms},
                        {"report", drive.report}});
    // print_json records that JSON was printed; osprey_station_main reads that back through
    // json_printed.
    print_json({{"passed", summary.passed},
                {"failed", summary.failed},
                {"interrupted", summary.interrupted},
                {"skipped", summary.skipped},
                {"reports_not_written", summary.unwritten},
                {"was_interrupted", summary.was_interrupted},
                {"drives", drives}});
    return;
  }
  std::printf("%-10s %-12s %-20s %11s %9s  %s\n", "port", "state", "serial", "bad blocks",
              "duration", "failed step: reason");
  for (const station::DriveSummary& drive : summary.drives) {
    // Skipped drives never ran, so their duration and bad-block columns stay blank.
    const bool ran = drive.state != station::kSkippedState;
    char duration[24] = "";
    if (ran)
      std::snprintf(duration, sizeof duration, "%.1f s",
                    static_cast<double>(drive.duration_ms) / 1000);
    // The component's reasons name their step already.
    const bool step_named =
        drive.failed_step.empty() || drive.reason.starts_with(drive.failed_step + ": ");
    std::printf("%-10s %-12s %-20s %11s %9s  %s%s%s\n", drive.port.c_str(), drive.state.c_str(),
                station::shown_serial(drive.serial).c_str(),
                ran ? std::to_string(drive.bad_blocks).c_str() : "", duration,
                step_named ? "" : drive.failed_step.c_str(), step_named ? "" : ": ",
                station::shown_text(drive.reason).c_str());
  }
  std::printf("Passed %u, failed %u, interrupted %u, skipped %u (passed before)\n", summary.passed,
              summary.failed, summary.interrupted, summary.skipped);
}

}  // namespace

std::optional<StationArguments> parse_station_arguments(const std::vector<std::string>& words) {
  StationArguments arguments;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A flag that takes a value but comes last falls through to the final branch and is refused.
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
      // The value stored when the number is bad does not matter, because the function returns
      // nullopt right after.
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
  // Each failing stage has its own exit code: usage, setup, cannot load, interrupted, failed.
  if (!arguments)
    return kExitUsage;
  std::string recipe_sha256;
  const std::optional<station::Recipe> recipe = load_recipe(arguments->recipe, recipe_sha256);
  if (!recipe)
    return kExitSetup;
  // The record is checked before anything is sent to a drive.
  station::ReportFolder folder(arguments->reports, {OSPREY_VERSION, recipe_sha256});
  std::string error;
  if (!folder.prepare(error)) {
    std::fprintf(stderr, "osprey: station: %s\n", error.c_str());
    return kExitSetup;
  }
  station::StationOptions options;
  options.again = arguments->again;
  // Stays within uint32_t because of the kLongestSettle limit; 0 seconds keeps the line running
  // until interrupted.
  options.settle_ms = arguments->settle_seconds * 1000;
  station::Board board;
  station::GridServer grid(
      board, {arguments->listen_address, arguments->listen_port, arguments->reports, {}});
  // start fails when the listen address or port cannot be used; the message points to --listen.
  if (!grid.start(&error)) {
    std::fprintf(stderr, "osprey: station: %s; --listen ADDR:PORT chooses another\n",
                 error.c_str());
    return kExitSetup;
  }
  // With --json standard output holds the summary alone.
  std::fprintf(json ? stderr : stdout, "Port grid: %s\n", grid.url().c_str());
  std::fflush(json ? stderr : stdout);
  // The watch lives through run_station, whose line polls platform::interrupt::requested to stop
  // taking new work.
  const platform::interrupt::Watch watch;
  station::StationSummary summary;
  const bool ran = station::run_station(*recipe, options, folder, board, summary, error);
  // The grid is stopped before the summary is printed and before any error return below.
  grid.stop();
  if (!ran) {
    std::fprintf(stderr, "osprey: station: %s\n", error.c_str());
    // run_station fails only when the component session cannot start; the drives' own failures go
    // into the summary.
    return kExitCannotLoad;
  }
  print_summary(summary, json);
  if (summary.was_interrupted)
    std::fprintf(stderr, "osprey: station: interrupted; the runs in hand ended at a safe point\n");
  if (summary.unwritten != 0)
    std::fprintf(stderr, "osprey: station: the record of %u drive(s) is not whole (see above)\n",
                 summary.unwritten);
  // A stop that cut no run off leaves a whole line: its outcome is the drives'.
  if (summary.interrupted != 0)
    return kExitInterrupted;
  // Any failed drive, or any drive whose report or summary line was not written, makes the status
  // kExitFailed.
  return summary.failed == 0 && summary.unwritten == 0 ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool

// C-linkage entry point that also reports whether standard output holds JSON, so the caller can
// avoid printing more there.
extern "C" int osprey_station_main(const std::vector<std::string>& words, bool json,
                                   bool* printed_json) {
  const int status = osprey::tool::run_station_command(words, json);
  *printed_json = osprey::tool::json_printed();
  return status;
}
