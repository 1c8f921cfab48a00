#pragma once
// Keeps HKLM\SYSTEM\MountedDevices in step with the machine's volumes, as
// the mount manager does: one value per drive letter ("\DosDevices\E:") and
// per volume ("\??\Volume{...}"). Values of volumes that are gone are
// removed; other values under the key are left alone.

#include "platform/devices/devices.h"
#include "platform/registry/registry.h"

namespace platform::devices {

inline constexpr const char* kMountedDevicesKey = "SYSTEM\\MountedDevices";

registry::LSTATUS record_mounted_devices(registry::Registry& registry, Backend& devices);

}  // namespace platform::devices
