#pragma once
// The osprey tool's help, from its command table: the list of commands,
// one command's help, and the table the shell completion reads.

#include <string>

#include "tools/osprey/command_table.h"

namespace osprey::tool {

std::string usage_text();
std::string command_help(const CommandSpec& command);

// Tab-separated lines for the completion script, one per command and one
// per option ("-" for the command of options every command takes):
//   command NAME FIRST-ARGUMENT
//   option COMMAND NAME VALUE
// FIRST-ARGUMENT is device, disk, library, other or none; VALUE is empty
// for a switch.
std::string completion_table();

}  // namespace osprey::tool
