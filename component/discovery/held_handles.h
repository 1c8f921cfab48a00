#pragma once
// The disk and volume handles the component has handed to callers and not
// closed yet. A handle holds a file descriptor, so a zero-filled table entry
// or a handle closed before would otherwise name standard input or whatever
// the process has opened since under that number.

#include "platform/devices/devices.h"

namespace osprey::discovery {

// Records a handle just opened for a caller (the invalid handle is ignored).
void hold_handle(platform::devices::Handle handle);

// Closes the handle when the component holds it, and forgets it; any other
// value (0, 1 and 2 among them) is left alone. True when it was closed.
bool close_held_handle(platform::devices::Backend& backend, platform::devices::Handle handle);

// Whether the component holds the handle.
bool holds_handle(platform::devices::Handle handle);

}  // namespace osprey::discovery
