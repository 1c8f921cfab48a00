// simrun [--simulate[=DIR]] [--] PROGRAM ARGS...
// Runs an unmodified program with the simulated machine's USB and SCSI
// devices in place of real ones, then keeps the devices' state in DIR.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine/machine.h"
#include "tools/simrun/harness.h"

namespace {

// Exit status for simrun's own errors: an unknown option, no program, or an exception from
// building, running or saving the machine.
constexpr int kOwnFailure = 125;

void usage() {
  std::fprintf(stderr,
               "usage: simrun [--simulate[=DIR]] [--] PROGRAM [ARGS...]\n"
               "  Runs PROGRAM with the simulated machine's devices in /sys and /dev.\n"
               "  --simulate=DIR  the simulation folder (created with the default machine\n"
               "                  when it has no scenario.json); device state is saved there\n"
               "  --simulate      the default machine in memory\n"
               "  --version       show the version\n"
               "  Without the option, QRT_SIMULATE chooses the same way (unset: in memory).\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Views into the environment and argv, which live as long as the program;
  // "1" is the default machine in memory.
  constexpr std::string_view kInMemory = "1";
  const char* environment = std::getenv(sim::kSimulateVariable);
  // An unset or empty variable falls back to the in-memory default; the options below override it
  // and each other, and the last one wins.
  std::string_view setting =
      environment != nullptr && *environment != '\0' ? environment : kInMemory;
  constexpr std::string_view kSimulateIn = "--simulate=";
  int index = 1;
  // Options are read only up to the first word not starting with "-", so the program's own options
  // reach it untouched; index ends on the program name.
  for (; index < argc; ++index) {
    const std::string_view word = argv[index];
    if (word == "--") {
      ++index;
      break;
    }
    if (word == "--simulate") {
      setting = kInMemory;
    } else if (word.starts_with(kSimulateIn)) {
      // An empty DIR, as in "--simulate=", also means the default machine in memory.
      setting = word.substr(kSimulateIn.size());
      if (setting.empty()) {
        setting = kInMemory;
      }
    } else if (word == "-h" || word == "--help") {
      usage();
      return 0;
    } else if (word == "--version") {
      std::printf("simrun %s\n", SIMRUN_VERSION);
      return 0;
    } else if (word.starts_with("-")) {
      std::fprintf(stderr, "simrun: unknown option %s\n", argv[index]);
      usage();
      return kOwnFailure;
    } else {
      break;
    }
  }
  // Reached when no program is left, including for "simrun --".
  if (index >= argc) {
    usage();
    return kOwnFailure;
  }
  std::vector<std::string> command(argv + index, argv + argc);
  try {
    auto machine = sim::Machine::from_setting(std::string(setting));
    int status;
    {
      // The harness lives in its own block, so it is destroyed before the machine's state is
      // saved.
      simrun::Harness harness(*machine);
      status = harness.run(command);
    }
    machine->save();
    // A status of 127 from the harness is reported as the command not being runnable; the status
    // is still returned unchanged.
    if (status == 127) {
      std::fprintf(stderr, "simrun: cannot run %s\n", command[0].c_str());
    }
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "simrun: %s\n", error.what());
    return kOwnFailure;
  }
}
