#pragma once
// The volume on a disk: locking it around raw writes, dismounting it.

#include <cstdint>

#include "component/discovery/opened_device.h"
#include "osprey.h"
#include "platform/devices/devices.h"

namespace osprey::discovery {

// The first volume lying wholly on disk `device_number`, open; not open when
// there is none.
OpenedDevice open_volume_of_disk(platform::devices::Backend& backend, uint32_t device_number);

// Hands the caller the disk's volume (or the invalid handle) and locks it:
// 1, also for a disk without a volume; 0 when it cannot be locked; the
// platform's error when the disk's device number cannot be read.
int32_t Disk_Lock(HANDLE* handles, BYTE index, HANDLE* volume);
// Rereads the disk's partition table; with a volume that Disk_Lock handed
// out also dismounts, unlocks and closes it. 1 when that worked; any other
// volume handle is left alone and gives 0.
int32_t Disk_Unlock(HANDLE* handles, BYTE index, HANDLE volume);
// Dismounts the volume on the disk; on a platform of major version 6 only
// when forced.
int32_t DisMountVolume(HANDLE disk, BYTE force);

}  // namespace osprey::discovery
