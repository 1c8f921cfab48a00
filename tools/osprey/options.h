#pragma once
// Command line of the osprey tool.

#include <optional>
#include <string>
#include <vector>

namespace osprey::tool {

struct Options {
  bool help = false;
  bool version = false;
  // --json: what a command shows goes to standard output as one JSON object.
  bool json = false;
  // --simulate alone gives "1": the default simulated machine in memory.
  std::optional<std::string> simulate;
  // --out FILE (or --out=FILE): where a command writes what it read.
  std::optional<std::string> out;
  // --watch: "ports" goes on polling until interrupted.
  bool watch = false;
  // --yes: a command that erases a drive goes on without asking.
  bool yes = false;
  // --completion (after "help"): the table the shell completion reads.
  bool completion = false;
  // --deep: build-tables' table check reads the bad block marks from the flash.
  bool deep = false;
  // The command and its arguments, options removed.
  std::vector<std::string> words;
};

// nullopt after writing the reason to standard error.
std::optional<Options> parse_options(int argc, char** argv);

}  // namespace osprey::tool
