#pragma once
// The osprey tool's commands as one table: what each takes, what its help
// says, what it may erase and what runs it. The command line's checks, the
// help texts and the shell completion all read this table.

#include <span>
#include <string>
#include <vector>

#include "tools/osprey/options.h"

namespace osprey::tool {

using Words = std::vector<std::string>;

struct OptionSpec {
  const char* name;   // "--map"
  const char* value;  // "FILE.png", "mlc|tlc"; nullptr for a switch
  const char* help;
};

// What the first argument names, for resolving it and for completion.
enum class FirstArgument { kNone, kDevice, kDisk, kLibrary, kOther };

struct CommandSpec {
  const char* name;
  const char* synopsis = "";  // the arguments after the name, options left out
  const char* summary;        // one line for the list of commands
  const char* details = "";   // more for the command's own help
  FirstArgument first = FirstArgument::kNone;
  size_t min_arguments = 0;
  size_t max_arguments = 0;
  // Read by the command itself from its words (the scan and those after
  // it, the station); the others get theirs in Options.
  bool reads_own_options = false;
  std::vector<OptionSpec> options = {};
  // What the command erases or writes on a drive, or nullptr; with
  // `destroys_if` set, only when it says so of the arguments, as
  // `destructive_when` tells in the help.
  const char* destroys = nullptr;
  const char* destructive_when = nullptr;
  bool (*destroys_if)(const Words& arguments) = nullptr;
  int (*run)(const Words& arguments, const Options& options);

  const OptionSpec* option(const std::string& name) const;
};

// Options every command takes.
std::span<const OptionSpec> global_options();
std::span<const CommandSpec> commands();
const CommandSpec* find_command(const std::string& name);

// "osprey scan DEVICE [OPTIONS]".
std::string usage_line(const CommandSpec& command);

}  // namespace osprey::tool
