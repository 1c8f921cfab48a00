#include "tools/osprey/options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tools/osprey/command_table.h"

namespace osprey::tool {
namespace {

// Commands whose options follow their name and are theirs to read.
bool reads_own_options(const std::string& command) {
  const CommandSpec* spec = find_command(command);
  return spec != nullptr && spec->reads_own_options;
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  constexpr std::string_view kSimulate = "--simulate";
  constexpr std::string_view kOut = "--out";
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == kSimulate) {
      options.simulate.emplace(1, '1');  // "1"; assigning the literal trips GCC 12's -Wrestrict
    } else if (word.starts_with(kSimulate) && word.size() > kSimulate.size() &&
               word[kSimulate.size()] == '=') {
      options.simulate = std::string(word.substr(kSimulate.size() + 1));
      if (options.simulate->empty()) {
        std::fprintf(stderr, "osprey: --simulate= needs a folder\n");
        return std::nullopt;
      }
    } else if (word == kOut ||
               (word.starts_with(kOut) && word.size() > kOut.size() && word[kOut.size()] == '=')) {
      if (word == kOut && i + 1 < argc)
        options.out = argv[++i];
      else
        options.out = std::string(word.substr(std::min(word.size(), kOut.size() + 1)));
      if (options.out->empty()) {
        std::fprintf(stderr, "osprey: --out needs a file\n");
        return std::nullopt;
      }
    } else if (word == "--watch") {
      options.watch = true;
    } else if (word == "--yes") {
      options.yes = true;
    } else if (word == "--completion" && options.words.size() == 1 && options.words[0] == "help") {
      options.completion = true;
    } else if (word.starts_with("--") &&
               !(!options.words.empty() && reads_own_options(options.words[0]))) {
      std::fprintf(stderr, "osprey: unknown option %s (see osprey --help)\n", argv[i]);
      return std::nullopt;
    } else {
      options.words.emplace_back(word);
    }
  }
  return options;
}

}  // namespace osprey::tool
