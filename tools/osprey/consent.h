#pragma once
// Commands that erase or write a drive's system area go on only with the
// user's consent: on a real drive --yes, or a "y" on the terminal after
// seeing what will be erased. A simulated drive needs none; the station's
// recipe is its consent and it never comes here.

#include "tools/osprey/command_table.h"
#include "tools/osprey/device_lookup.h"

namespace osprey::tool {

enum class ConsentStep { kGo, kAsk, kRefuse };

// Whether this run's drives are the simulator's (QRT_SIMULATE, which
// --simulate sets).
bool simulated_machine();

// `terminal`: standard input and standard error are both terminals.
ConsentStep consent_step(bool simulated, bool yes, bool terminal);

// Whether `command` with these arguments erases or writes a drive.
bool destroys(const CommandSpec& command, const Words& arguments);

// The scan erases blocks with --config bit 0 (system blocks), 2 (good
// blocks) or 3 (blocks of another scrambler setting).
bool scan_erases(const Words& arguments);
// The system block search marks blocks bad with --mark-bad.
bool search_destroys(const Words& arguments);

// kExitOk to go on; else the exit status, after saying why not.
int obtain_consent(const CommandSpec& command, const DeviceLookup& device, bool yes);

}  // namespace osprey::tool
