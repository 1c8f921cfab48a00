/*
 * Implements the two table commands. run_tables parses the NAME=VALUE parameters, opens the
 * device, reads and checks its tables under a progress display, and prints the report.
 * run_build_tables drives one NandSteps object through six production steps by way of Sequence,
 * which times each step, logs it to standard error and keeps its result for the JSON output. The
 * steps are chained with &&, so the first step that does not return 1 ends the sequence. After
 * that the report is printed if tables were found, and a failed build may explain a spare VB
 * shortfall.
 */
#include "tools/osprey/table_commands.h"

#include <cstdio>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "component/nand/system_table_format.h"
#include "platform/clock/clock.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/nand_steps.h"
#include "tools/osprey/progress_display.h"
#include "tools/osprey/table_parameters.h"
#include "tools/osprey/table_report.h"

namespace osprey::tool {
namespace {

// One step of the production sequence, timed and reported as it goes.
struct Step {
  const char* what;
  const char* method;
  // A result of 1 is success; any other value marks the step as failed and fills `reason`.
  int32_t result = 0;
  uint64_t milliseconds = 0;
  std::string reason;  // why it failed, in the component's words
};

class Sequence {
 public:
  Sequence(bool json, const NandSteps& steps)
      : progress_style_(ProgressDisplay::style_for_stderr(json)), nand_steps_(steps) {}

  // Runs `call` under a progress display and times it with the monotonic clock. The "[n/6]" count
  // is the number of steps already recorded plus one, against a fixed total of 6. Returns true
  // only when the call returned 1.
  bool run(const char* what, const char* method, const std::function<int32_t()>& call) {
    Step step{what, method, 0, 0, {}};
    std::fprintf(stderr, "osprey: [%zu/6] %s ...\n", steps_.size() + 1, what);
    const uint64_t start = platform::clock::monotonic_ms();
    {
      // The progress display's scope ends before the elapsed time is taken and before any failure
      // line is printed.
      const ScopedProgress progress(progress_style_);
      step.result = call();
    }
    step.milliseconds = platform::clock::monotonic_ms() - start;
    if (step.result != 1) {
      // The reason is read right after the failing call, while NandSteps still holds that call's
      // failure text.
      step.reason = nand_steps_.failure();
      std::fprintf(stderr, "osprey: %s\n", step.reason.c_str());
    }
    steps_.push_back(step);
    return step.result == 1;
  }

  nlohmann::json json() const {
    nlohmann::json steps = nlohmann::json::array();
    for (const Step& step : steps_) {
      steps.push_back({{"step", step.what},
                       {"method", step.method},
                       {"result", step.result},
                       {"ms", step.milliseconds}});
      // Only failed steps get a "reason" key.
      if (step.result != 1)
        steps.back()["reason"] = step.reason;
    }
    return steps;
  }

 private:
  ProgressDisplay::Style progress_style_;
  const NandSteps& nand_steps_;
  std::vector<Step> steps_;
};

// A build whose tables are on the flash fails with result flag bit 0 when
// too few VBs were left spare: only a capacity limit leaves them.
void explain_spare_vbs(const NandSteps& steps, const TableParameters& parameters) {
  if ((steps.results()["result_flags"].get<unsigned>() & nand::table::kResultFewFreeVbs) == 0)
    return;
  constexpr int kFewest = nand::table::kFewestFreeVbs;
  std::fprintf(stderr, "osprey: fewer than %d VBs were left spare (result flag bit 0)", kFewest);
  // With a capacity given, each VB asked for less is one more left spare, so the only advice is to
  // go below that capacity.
  if (parameters.capacity != 0) {
    std::fprintf(stderr, "; give a capacity below %u: each VB less leaves one more spare\n",
                 parameters.capacity);
    return;
  }
  // Without a limit every VB went into the LFT pages; each VB asked for less
  // is one left spare.
  const uint64_t vb_sectors = uint64_t{steps.results()["chips"].get<unsigned>()} * 2 *
                              parameters.pages_per_block * parameters.sectors_per_page;
  const uint64_t built = steps.capacity_sectors();
  // When the built capacity is no more than kFewest VBs, no smaller capacity could leave enough
  // spare, so the blame falls on the flash. The test also keeps the unsigned subtraction below
  // from going negative.
  if (built > kFewest * vb_sectors)
    std::fprintf(stderr,
                 ": without a capacity limit every VB goes into the LFT pages; give "
                 "capacity=%llu or less\n",
                 static_cast<unsigned long long>(built - kFewest * vb_sectors));
  else
    std::fprintf(stderr, ": the flash has too few good blocks\n");
}

}  // namespace

// A usage error returns kExitUsage and a device that cannot be opened returns kExitFailed. Only a
// device error or a removal stops before the report. Every other outcome prints the report, and
// the exit status then follows whether read.result is 1.
int run_tables(const std::string& device, const std::vector<std::string>& words, bool json) {
  const std::optional<TableParameters> parameters = parse_table_parameters(words);
  if (!parameters)
    return kExitUsage;
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  ReadTables read;
  {
    const ScopedProgress progress(ProgressDisplay::style_for_stderr(json));
    read = read_tables(session->ctrl(), session->handles(), session->index(), *parameters);
  }
  if (read.outcome.kind == OSPREY_OUTCOME_DEVICE_ERROR ||
      read.outcome.kind == OSPREY_OUTCOME_REMOVED) {
    std::fprintf(stderr, "osprey: %s does not answer, so its tables cannot be checked: %s\n",
                 device.c_str(), read.outcome.text.c_str());
    return kExitFailed;
  }
  if (json)
    print_json(table_report_json(*read.report));
  else
    print_table_report(*read.report);
  return read.result == 1 ? kExitOk : kExitFailed;
}

// `deep` reaches only the last step, the table check. Usage and open failures return early, just
// as in run_tables.
int run_build_tables(const std::string& device, const std::vector<std::string>& words, bool json,
                     bool deep) {
  const std::optional<TableParameters> parameters = parse_table_parameters(words);
  if (!parameters)
    return kExitUsage;
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  NandSteps steps(session->ctrl(), session->handles(), session->index(), *parameters);
  Sequence sequence(json, steps);
  const bool done =
      sequence.run("flash ID", "ReadFlashID_UFD", [&] { return steps.read_flash_id(); }) &&
      sequence.run("block map", "CreateUFDBlockMap", [&] { return steps.create_block_map(); }) &&
      sequence.run("bad block scan", "ScanFlashBlock", [&] { return steps.scan(0); }) &&
      sequence.run("system block search", "FindISPAndCISUseBlock",
                   [&] { return steps.find_system_blocks(); }) &&
      sequence.run("table build", "BuildUFDSystemTable", [&] { return steps.build_tables(); }) &&
      sequence.run("table check", "the table decoder", [&] { return steps.check_tables(deep); });

  // The report is printed even after a failed step whenever the check found tables. In JSON it
  // sits under "tables" next to NandSteps' results, the device, the step log and "sound", which is
  // true only when all six steps returned 1.
  const OspreyTableReport& report = steps.table_report();
  if (json) {
    nlohmann::json out = steps.results();
    out["device"] = device;
    out["steps"] = sequence.json();
    out["sound"] = done;
    if (report.found)
      out["tables"] = table_report_json(report);
    print_json(out);
  } else if (report.found) {
    print_table_report(report);
  }
  // The spare VB advice follows the report and comes only on failure. The one-line text summary
  // comes only on success.
  if (!done) {
    explain_spare_vbs(steps, *parameters);
    return kExitFailed;
  }
  if (!json)
    std::printf("Built tables on %s: capacity %u sectors, %u LFT pages, %u TAT pages\n",
                device.c_str(), steps.capacity_sectors(),
                steps.results()["lft_pages"].get<unsigned>(),
                steps.results()["tat_pages"].get<unsigned>());
  return kExitOk;
}

}  // namespace osprey::tool
