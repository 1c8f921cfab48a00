// osprey: command-line tool over the Osprey component.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "sim/machine/install.h"
#include "tools/osprey/bridge_commands.h"
#include "tools/osprey/controller_commands.h"
#include "tools/osprey/device_record_commands.h"
#include "tools/osprey/disk_commands.h"
#include "tools/osprey/disk_table_commands.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/info_command.h"
#include "tools/osprey/options.h"
#include "tools/osprey/registry_commands.h"
#include "tools/osprey/scan_command.h"
#include "tools/osprey/server_registration.h"
#include "tools/osprey/table_commands.h"

namespace {

using namespace osprey::tool;

int run_command(const Options& options) {
  const std::vector<std::string>& words = options.words;
  const std::string& command = words[0];
  if ((command == "register" || command == "unregister") && words.size() <= 2) {
    std::optional<std::string> library;
    if (words.size() == 2)
      library = words[1];
    return run_server_registration(command == "unregister", library);
  }
  if (command == "reg")
    return run_reg_command({words.begin() + 1, words.end()});
  if (command == "info" && words.size() == 1)
    return run_info();
  if (command == "inquiry" && words.size() == 2)
    return run_inquiry(words[1]);
  if (command == "capacity" && words.size() == 2)
    return run_capacity(words[1]);
  if (command == "read" && words.size() >= 2)
    return run_read(words[1], {words.begin() + 2, words.end()}, options.out);
  if (command == "lunconfig" && words.size() == 2)
    return run_lunconfig(words[1]);
  if (command == "flash-id" && (words.size() == 2 || words.size() == 3))
    return run_flash_id(words[1], words.size() == 3 ? std::optional(words[2]) : std::nullopt);
  if (command == "scan")
    return run_scan_command({words.begin() + 1, words.end()});
  if (command == "bridge" && words.size() >= 2)
    return run_bridge(words[1], {words.begin() + 2, words.end()});
  if (command == "disks" && words.size() == 1)
    return run_disks();
  if (command == "dismount" && words.size() == 2)
    return run_dismount(words[1]);
  if (command == "eject" && words.size() == 2)
    return run_eject(words[1]);
  if (command == "refresh" && words.size() == 2)
    return run_refresh(words[1]);
  if (command == "delete-record")
    return run_delete_record({words.begin() + 1, words.end()});
  if (command == "ignore-serial")
    return run_ignore_serial({words.begin() + 1, words.end()});
  if (command == "tables" && words.size() >= 2)
    return run_tables(words[1], {words.begin() + 2, words.end()}, options.json);
  if (command == "build-tables" && words.size() >= 2)
    return run_build_tables(words[1], {words.begin() + 2, words.end()}, options.json);
  std::fprintf(stderr, "osprey: unknown command or wrong arguments: %s (see osprey --help)\n",
               command.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (options->words.empty()) {
    print_usage();
    return kExitUsage;
  }
  // The component finds the simulated devices through this program's
  // platform layers (see platform/scsi/scsi.h); child programs through the
  // variable.
  if (options->simulate)
    setenv(sim::kSimulateVariable, options->simulate->c_str(), 1);
  std::unique_ptr<sim::InstalledSimulation> simulation;
  try {
    simulation = sim::install_from_environment();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "osprey: cannot use the simulation: %s\n", error.what());
    return kExitFailed;
  }
  return run_command(*options);
}
