/*
 * Finds the station module beside this program, loads it and calls its osprey_station_main entry
 * point with the words and the JSON choice. Failing to find or load the module writes a reason to
 * standard error and returns kExitCannotLoad; otherwise the module's own status is returned.
 */
#include "tools/osprey/station_module.h"

#include <cstdio>

#include "platform/files/dynamic_library.h"
#include "tools/osprey/component_library.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/station_command.h"

namespace osprey::tool {

int run_station_module(const std::vector<std::string>& words, bool json) {
  const std::string path = library_beside_program(kStationModule);
  if (path.empty()) {
    std::fprintf(stderr, "osprey: station: %s is not installed beside this program\n",
                 kStationModule);
    return kExitCannotLoad;
  }
  const platform::files::DynamicLibrary module = platform::files::DynamicLibrary::load(path, {});
  // The symbol is looked up only in a loaded module, so a null entry covers both failures, and the
  // message below tells them apart.
  void* entry = module.loaded() ? module.symbol("osprey_station_main") : nullptr;
  if (entry == nullptr) {
    std::fprintf(
        stderr, "osprey: station: cannot use %s: %s\n", path.c_str(),
        module.loaded() ? "it has no entry point osprey_station_main" : module.message().c_str());
    return kExitCannotLoad;
  }
  bool printed_json = false;
  const int status =
      reinterpret_cast<decltype(&osprey_station_main)>(entry)(words, json, &printed_json);
  // The module printed with its own copy of the JSON printer, so this program's printer is told
  // about it here.
  if (printed_json)
    note_json_printed();
  return status;
}

}  // namespace osprey::tool
