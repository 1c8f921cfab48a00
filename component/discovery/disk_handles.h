#pragma once
// Opening disks into the caller's handle table and closing them again.

#include <cstdint>
#include <string>

#include "component/commands/cstd_cmd_control.h"
#include "osprey.h"

namespace osprey::discovery {

// Drives C: to Z:.
inline constexpr int kDriveLetterCount = 24;

// Drive C: plus the index. Results of both opens: 0 when the open failed
// (the entry then holds the invalid handle), else 1 unless TEST UNIT READY
// failed with a nonzero status: a unit without a ready medium still opens.
int32_t OpenDiskPath(commands::CSTDCMDControl& std_cmd, HANDLE* handles, BYTE index);
int32_t OpenDiskPathBySymbolicName(commands::CSTDCMDControl& std_cmd, HANDLE* handles, BYTE index,
                                   const char* name);
// Closes the entry's handle when the component opened it and has not closed
// it yet (anything else, a zero-filled entry or one closed before, is left
// alone) and leaves the entry.
int32_t CloseDiskPath(HANDLE* handles, BYTE index);

// "\\.\E:" for a drive letter.
std::string drive_path(char letter);

}  // namespace osprey::discovery
