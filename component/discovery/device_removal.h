#pragma once
// Asking the platform to eject the USB device above a disk.

#include <cstdint>

namespace osprey::discovery {

// Ejects the parent of `devinst`, up to 3 attempts 500 ms apart. 1 when it
// was ejected; otherwise the last request's configuration result (0 when the
// requests went through but were vetoed).
int32_t DeviceSafeRemoval(uint32_t devinst);

}  // namespace osprey::discovery
