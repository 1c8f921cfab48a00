// osprey: command-line tool over the Osprey component.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/devices/linux_backend.h"
#include "sim/machine/install.h"
#include "tools/osprey/command_table.h"
#include "tools/osprey/consent.h"
#include "tools/osprey/device_lookup.h"
#include "tools/osprey/error_capture.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/help_text.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/options.h"

namespace {

using namespace osprey::tool;

// Where the command's DEVICE is among its words: the first word, or for a
// command that reads its own options the first that is neither an option
// nor an option's value.
std::optional<size_t> device_word(const CommandSpec& command, const Words& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (!command.reads_own_options)
      return 0;
    if (!words[i].starts_with("--"))
      return i;
    const OptionSpec* option = command.option(words[i]);
    if (option != nullptr && option->value != nullptr)
      ++i;
  }
  return std::nullopt;
}

// "help", "help COMMAND", "help --completion".
int run_help(const Options& options) {
  if (options.completion) {
    std::fputs(completion_table().c_str(), stdout);
    return kExitOk;
  }
  if (options.words.size() == 1) {
    std::fputs(usage_text().c_str(), stdout);
    return kExitOk;
  }
  const CommandSpec* command = find_command(options.words[1]);
  if (options.words.size() > 2 || command == nullptr) {
    std::fprintf(stderr, "osprey: usage: osprey help COMMAND (one of those osprey --help lists)\n");
    return kExitUsage;
  }
  std::fputs(command_help(*command).c_str(), stdout);
  return kExitOk;
}

int run_command(const Options& options) {
  const CommandSpec* command = find_command(options.words[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "osprey: unknown command: %s (see osprey --help)\n",
                 options.words[0].c_str());
    return kExitUsage;
  }
  Words arguments(options.words.begin() + 1, options.words.end());
  if (arguments.size() < command->min_arguments || arguments.size() > command->max_arguments) {
    std::fprintf(stderr, "osprey: usage: %s (see osprey help %s)\n", usage_line(*command).c_str(),
                 command->name);
    return kExitUsage;
  }
  const std::pair<const char*, bool> given[] = {{"--json", options.json},
                                                {"--out", options.out.has_value()},
                                                {"--watch", options.watch},
                                                {"--deep", options.deep},
                                                {"--yes", options.yes}};
  for (const auto& [option, is_given] : given) {
    if (is_given && command->option(option) == nullptr) {
      std::fprintf(stderr, "osprey: %s does not take %s; usage: %s\n", command->name, option,
                   usage_line(*command).c_str());
      return kExitUsage;
    }
  }
  if (command->first == FirstArgument::kDevice) {
    if (const std::optional<size_t> at = device_word(*command, arguments)) {
      const DeviceLookup device = look_up_device(arguments[*at]);
      if (device.node.empty()) {
        std::fprintf(stderr, "osprey: %s\n", device.error.c_str());
        return device.status;
      }
      arguments[*at] = device.node;
      if (destroys(*command, arguments)) {
        if (const int consent = obtain_consent(*command, device, options.yes); consent != kExitOk)
          return consent;
      }
    }
  }
  return command->run(arguments, options);
}

int run(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options)
    return kExitUsage;
  if (options->version) {
    std::printf("osprey %s\n", OSPREY_VERSION);
    return kExitOk;
  }
  if (!options->words.empty() && options->words[0] == "help")
    return run_help(*options);
  if (options->help) {
    const CommandSpec* command = options->words.empty() ? nullptr : find_command(options->words[0]);
    std::fputs(command != nullptr ? command_help(*command).c_str() : usage_text().c_str(), stdout);
    return kExitOk;
  }
  if (options->words.empty()) {
    std::fputs(usage_text().c_str(), stdout);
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
  std::optional<platform::clock::ScopedClock> clock_scope;
  const char* clock_setting = std::getenv(sim::kSimulateClockVariable);
  if (simulated_machine() && clock_setting != nullptr && std::strcmp(clock_setting, "virtual") == 0)
    clock_scope.emplace(virtual_clock);
  std::unique_ptr<sim::InstalledSimulation> simulation;
  try {
    simulation = sim::install_from_environment();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "osprey: cannot use the simulation: %s\n", error.what());
    return kExitFailed;
  }
  // The component and the station read this machine's devices through the
  // program's backend too, so that one reading can serve a whole command.
  std::optional<platform::devices::ScopedBackend> devices_scope;
  if (!simulation)
    devices_scope.emplace(std::make_shared<platform::devices::LinuxBackend>());
  const int status = run_command(*options);
  // A state that cannot be kept fails the run, said before the program ends.
  std::string error;
  if (simulation && !simulation->save(error)) {
    std::fprintf(stderr, "osprey: %s\n", error.c_str());
    return kExitFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = std::any_of(argv + 1, argv + argc,
                                [](const char* word) { return std::strcmp(word, "--json") == 0; });
  if (!json)
    return run(argc, argv);
  // A failure that printed no object still leaves one, with the error.
  const ErrorCapture errors;
  const int status = run(argc, argv);
  if (status != kExitOk && !json_printed())
    print_json_error(status, errors.first_error());
  return status;
}
