/*
 * Runs "osprey doctor". It parses --reports and --listen on top of the station's defaults, then
 * gathers facts using the simulation setting from the environment. doctor_checks judges those
 * facts, and each check is printed as a line of text or as part of a single JSON object. The exit
 * status is a failure if any check failed.
 */
#include "tools/osprey/doctor_command.h"

#include <cstdio>
#include <cstdlib>

#include "sim/machine/install.h"
#include "tools/osprey/doctor_facts.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"

namespace osprey::tool {
namespace {

// The station's defaults, and its reading of --listen.
std::optional<StationArguments> parse_doctor_arguments(const std::vector<std::string>& words) {
  StationArguments arguments;
  for (size_t i = 0; i < words.size(); ++i) {
    // Each flag needs a value after it. A flag in the last position, or any other word, is a usage
    // error that names the bad word.
    const bool has_value = i + 1 < words.size();
    bool ok = has_value;
    if (words[i] == "--reports" && has_value) {
      // An empty --reports value is refused.
      arguments.reports = words[++i];
      ok = !arguments.reports.empty();
    } else if (words[i] == "--listen" && has_value) {
      ok = parse_listen(words[++i], arguments);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "osprey: doctor: bad argument %s; usage: %s\n", words[i].c_str(),
                   kDoctorUsage);
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace

int run_doctor_command(const std::vector<std::string>& words, bool json) {
  const std::optional<StationArguments> arguments = parse_doctor_arguments(words);
  if (!arguments)
    return kExitUsage;
  const char* simulation = std::getenv(sim::kSimulateVariable);
  const std::vector<DoctorCheck> checks =
      doctor_checks(gather_doctor_facts(*arguments, simulation != nullptr ? simulation : ""));
  bool all_ok = true;
  // all_ok stays true only while every check has passed.
  for (const DoctorCheck& check : checks)
    all_ok = all_ok && check.ok;
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const DoctorCheck& check : checks)
      list.push_back({{"check", check.name},
                      {"ok", check.ok},
                      {"finding", check.finding},
                      {"fix", check.fix}});
    print_json({{"ok", all_ok}, {"checks", list}});
  } else {
    for (const DoctorCheck& check : checks) {
      if (check.ok)
        std::printf("ok    %-12s %s\n", check.name.c_str(), check.finding.c_str());
      else
        std::printf("FAIL  %-12s %s; fix: %s\n", check.name.c_str(), check.finding.c_str(),
                    check.fix.c_str());
    }
  }
  return all_ok ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool
