// osprey: command-line tool over the Osprey component.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "sim/machine/install.h"
#include "tools/osprey/bridge_commands.h"
#include "tools/osprey/controller_commands.h"
#include "tools/osprey/device_record_commands.h"
#include "tools/osprey/disk_commands.h"
#include "tools/osprey/disk_table_commands.h"
#include "tools/osprey/doctor_command.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/info_command.h"
#include "tools/osprey/options.h"
#include "tools/osprey/port_commands.h"
#include "tools/osprey/production_commands.h"
#include "tools/osprey/registry_commands.h"
#include "tools/osprey/scan_command.h"
#include "tools/osprey/server_registration.h"
#include "tools/osprey/station_command.h"
#include "tools/osprey/table_commands.h"

namespace {

using namespace osprey::tool;

using Words = std::vector<std::string>;

// A command: its name, its usage line, how many words may follow it, and what
// runs it with the words after its name.
struct Command {
  const char* name;
  const char* usage;
  // Bounds on the words after the name; kAny as the maximum means there is no upper bound.
  size_t min_arguments;
  size_t max_arguments;
  // Called with the words after the command's name and the parsed options; each table entry is a
  // captureless lambda, which converts to this pointer.
  int (*run)(const Words& arguments, const Options& options);
};

// The word at index, or nullopt when there are fewer words, for arguments that may be left out.
std::optional<std::string> optional_word(const Words& words, size_t index) {
  return index < words.size() ? std::optional(words[index]) : std::nullopt;
}

constexpr size_t kAny = SIZE_MAX;

// Copies the words and puts --json back at the end, because the global parser took it out of the
// words before these commands read their own options.
Words with_json(const Words& words, const Options& options) {
  Words all = words;
  if (options.json)
    all.emplace_back("--json");
  return all;
}

// run_command searches this table by name in order; each entry's usage text also decides which
// global options it accepts.
const Command kCommands[] = {
    {"register", "osprey register [LIBRARY]", 0, 1,
     [](const Words& a, const Options&) {
       return run_server_registration(false, optional_word(a, 0));
     }},
    {"unregister", "osprey unregister [LIBRARY]", 0, 1,
     [](const Words& a, const Options&) {
       return run_server_registration(true, optional_word(a, 0));
     }},
    {"reg", "osprey reg query KEY [/s] | osprey reg delete KEY [/f]", 0, kAny,
     [](const Words& a, const Options&) { return run_reg_command(a); }},
    {"info", "osprey info [--json]", 0, 0,
     [](const Words&, const Options& o) { return run_info(o.json); }},
    {"inquiry", "osprey inquiry DEVICE [--json]", 1, 1,
     [](const Words& a, const Options& o) { return run_inquiry(a[0], o.json); }},
    {"capacity", "osprey capacity DEVICE [--json]", 1, 1,
     [](const Words& a, const Options& o) { return run_capacity(a[0], o.json); }},
    {"read", "osprey read DEVICE LBA BYTES --out FILE", 1, kAny,
     [](const Words& a, const Options& o) {
       // The device is the first word, and the words after it go on as the read's own arguments:
       // "read /dev/sg1 0 512 --out f" passes "/dev/sg1" and {"0", "512"}.
       return run_read(a[0], {a.begin() + 1, a.end()}, o.out);
     }},
    {"lunconfig", "osprey lunconfig DEVICE [--json]", 1, 1,
     [](const Words& a, const Options& o) { return run_lunconfig(a[0], o.json); }},
    {"flash-id", "osprey flash-id DEVICE [CHIP] [--json]", 1, 2,
     [](const Words& a, const Options& o) {
       return run_flash_id(a[0], optional_word(a, 1), o.json);
     }},
    // The scan and the steps after it read their own options, --json among them.
    {"scan", "osprey scan DEVICE [--config BITS] [--record] [--map FILE.png] [--json]", 0, kAny,
     [](const Words& a, const Options& o) { return run_scan_command(with_json(a, o)); }},
    {"sort", kSortUsage, 0, kAny,
     [](const Words& a, const Options& o) { return run_sort_command(with_json(a, o)); }},
    {"find-system-blocks", kFindSystemBlocksUsage, 0, kAny,
     [](const Words& a, const Options& o) {
       return run_find_system_blocks_command(with_json(a, o));
     }},
    {"bridge", "osprey bridge DEVICE [suspend on|off | timer SECONDS] [--json]", 1, 3,
     [](const Words& a, const Options& o) {
       return run_bridge(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    {"doctor", kDoctorUsage, 0, 4,
     [](const Words& a, const Options& o) { return run_doctor_command(a, o.json); }},
    {"disks", "osprey disks [--json]", 0, 0,
     [](const Words&, const Options& o) { return run_disks(o.json); }},
    {"dismount", "osprey dismount DISK", 1, 1,
     [](const Words& a, const Options&) { return run_dismount(a[0]); }},
    {"eject", "osprey eject DISK", 1, 1,
     [](const Words& a, const Options&) { return run_eject(a[0]); }},
    {"refresh", "osprey refresh DISK", 1, 1,
     [](const Words& a, const Options&) { return run_refresh(a[0]); }},
    {"delete-record", "osprey delete-record VID PID [VENDOR PRODUCT REVISION]", 0, kAny,
     [](const Words& a, const Options&) { return run_delete_record(a); }},
    {"ignore-serial", "osprey ignore-serial VID PID", 0, kAny,
     [](const Words& a, const Options&) { return run_ignore_serial(a); }},
    {"ports", "osprey ports [--watch] [--json]", 0, 0,
     [](const Words&, const Options& o) {
       // --watch picks the streaming form over the one-shot listing.
       return o.watch ? run_ports_watch(o.json) : run_ports(o.json);
     }},
    {"hubs", "osprey hubs [--json]", 0, 0,
     [](const Words&, const Options& o) { return run_hubs(o.json); }},
    {"tables", "osprey tables DEVICE [NAME=VALUE...] [--json]", 1, kAny,
     [](const Words& a, const Options& o) {
       return run_tables(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    {"build-tables", "osprey build-tables DEVICE [NAME=VALUE...] [--json]", 1, kAny,
     [](const Words& a, const Options& o) {
       return run_build_tables(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    // The station reads its own options.
    {"station",
     "osprey station --recipe FILE [--reports DIR] [--listen ADDR:PORT] [--again] "
     "[--settle SECONDS] [--json]",
     0, kAny, [](const Words& a, const Options& o) { return run_station_command(a, o.json); }},
};

bool simulation_asked() {
  const char* setting = std::getenv(sim::kSimulateVariable);
  // Set and not empty asks for simulation; --simulate has already put its value in the variable by
  // the time main reads this.
  return setting != nullptr && setting[0] != '\0';
}

int run_command(const Options& options) {
  const std::string& name = options.words[0];
  // main has already returned when there are no words, so words[0] exists.
  const Words arguments(options.words.begin() + 1, options.words.end());
  for (const Command& command : kCommands) {
    if (name != command.name)
      continue;
    // For example, inquiry takes exactly one word, so "osprey inquiry" or "osprey inquiry a b"
    // prints its usage and exits with kExitUsage.
    if (arguments.size() < command.min_arguments || arguments.size() > command.max_arguments) {
      std::fprintf(stderr, "osprey: usage: %s\n", command.usage);
      return kExitUsage;
    }
    // The usage line names the options a command takes.
    const std::pair<const char*, bool> given[] = {
        {"--json", options.json}, {"--out", options.out.has_value()}, {"--watch", options.watch}};
    for (const auto& [option, is_given] : given) {
      // An option counts as accepted when its text appears anywhere in the usage line; "osprey
      // info --out f" fails here because info's usage has no "--out".
      if (is_given && std::strstr(command.usage, option) == nullptr) {
        std::fprintf(stderr, "osprey: %s does not take %s; usage: %s\n", command.name, option,
                     command.usage);
        return kExitUsage;
      }
    }
    // The first entry with the name runs, and its status is what main returns unless saving the
    // simulation fails.
    return command.run(arguments, options);
  }
  std::fprintf(stderr, "osprey: unknown command: %s (see osprey --help)\n", name.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Null after parse_options printed why; help and version come before the command checks, so
  // "osprey --help anything" prints the usage and exits 0.
  std::optional<Options> options = parse_options(argc, argv);
  if (!options)
    return kExitUsage;
  if (options->help) {
    print_usage();
    return kExitOk;
  }
  if (options->version) {
    std::printf("osprey %s\n", OSPREY_VERSION);
    return kExitOk;
  }
  // With no command the usage is printed, but the exit status says the command line was wrong.
  if (options->words.empty()) {
    print_usage();
    return kExitUsage;
  }
  // The component finds the simulated devices through this program's
  // platform layers (see platform/scsi/scsi.h); child programs through the
  // variable.
  if (options->simulate)
    setenv(sim::kSimulateVariable, options->simulate->c_str(), 1);
  // A simulated run on a virtual clock: the drives' modelled time and the
  // station's settle time pass at once.
  platform::clock::VirtualClock virtual_clock;
  // The scope outlives run_command and the save, and it is destroyed before virtual_clock, which
  // is declared first.
  std::optional<platform::clock::ScopedClock> clock_scope;
  const char* clock_setting = std::getenv(sim::kSimulateClockVariable);
  // The virtual clock needs both simulation and the clock variable set to exactly "virtual";
  // otherwise no scope is made.
  if (simulation_asked() && clock_setting != nullptr && std::strcmp(clock_setting, "virtual") == 0)
    clock_scope.emplace(virtual_clock);
  std::unique_ptr<sim::InstalledSimulation> simulation;
  try {
    // A throw while installing ends the run before any command runs; a null result means nothing
    // is saved afterwards.
    simulation = sim::install_from_environment();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "osprey: cannot use the simulation: %s\n", error.what());
    return kExitFailed;
  }
  const int status = run_command(*options);
  // A state that cannot be kept fails the run, said before the program ends.
  std::string error;
  // The save runs after the command whatever its status, and a failed save replaces that status
  // with kExitFailed.
  if (simulation && !simulation->save(error)) {
    std::fprintf(stderr, "osprey: %s\n", error.c_str());
    return kExitFailed;
  }
  return status;
}
