#include "tools/osprey/options.h"

#include <cstdio>
#include <string_view>

namespace osprey::tool {

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  constexpr std::string_view kSimulate = "--simulate";
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == kSimulate) {
      options.simulate.emplace(1, '1');  // "1"; assigning the literal trips GCC 12's -Wrestrict
    } else if (word.starts_with(kSimulate) && word.size() > kSimulate.size() &&
               word[kSimulate.size()] == '=') {
      options.simulate = std::string(word.substr(kSimulate.size() + 1));
      if (options.simulate->empty()) {
        std::fprintf(stderr, "osprey: --simulate= needs a folder\n");
        return std::nullopt;
      }
    } else if (word.starts_with("--")) {
      std::fprintf(stderr, "osprey: unknown option %s (see osprey --help)\n", argv[i]);
      return std::nullopt;
    } else {
      options.words.emplace_back(word);
    }
  }
  return options;
}

void print_usage() {
  std::printf(
      "Usage: osprey [OPTIONS] COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n"
      "  register [LIBRARY]     register the component (default: the libosprey.so\n"
      "                         installed with this program)\n"
      "  unregister [LIBRARY]   remove the component's registration\n"
      "  reg query KEY [/s]     show a registry key, with /s everything under it\n"
      "  reg delete KEY [/f]    delete a registry key with everything under it\n"
      "  info                   create both component objects and show what they are\n"
      "\n"
      "Options:\n"
      "  --simulate[=DIR]       run against the simulated machine in DIR (default: in memory)\n"
      "  --help                 show this text\n"
      "  --version              show the version\n"
      "\n"
      "The registry is the file named by QRT_REGISTRY, else the user's or the system's.\n");
}

}  // namespace osprey::tool
