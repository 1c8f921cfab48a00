// osprey: command-line tool over the Osprey component.

#include <cstdio>
#include <cstdlib>

#include "tools/osprey/info_command.h"
#include "tools/osprey/options.h"
#include "tools/osprey/registry_commands.h"
#include "tools/osprey/server_registration.h"

namespace {

constexpr int kUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace osprey::tool;
  std::optional<Options> options = parse_options(argc, argv);
  if (!options)
    return kUsage;
  if (options->help) {
    print_usage();
    return 0;
  }
  if (options->version) {
    std::printf("osprey %s\n", OSPREY_VERSION);
    return 0;
  }
  // The component and the platform layers read it on their own.
  if (options->simulate)
    setenv("QRT_SIMULATE", options->simulate->c_str(), 1);

  const std::vector<std::string>& words = options->words;
  if (words.empty()) {
    print_usage();
    return kUsage;
  }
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
  std::fprintf(stderr, "osprey: unknown command or wrong arguments: %s (see osprey --help)\n",
               command.c_str());
  return kUsage;
}
