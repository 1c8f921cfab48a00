#pragma once
// File systems laid onto a whole disk of the caller's handle table through
// the outside file system library. Results: 1 when the library reports
// result code 0, 0 for another code; the platform's error when the library
// cannot be loaded or the disk's device number cannot be read.

#include "osprey.h"

namespace osprey::discovery {

// One call; the variant that leaves the volume mounted when the record's
// mode byte says so (low three bits 4).
int32_t BuildPhyDiskFileSystem(HANDLE* handles, BYTE index, FSParamRecord* record);
// Wide strings, and up to 3 calls with a forced dismount between them.
int32_t BuildPhyDiskFileSystemW(HANDLE* handles, BYTE index, FSParamRecord* record);
// As the W form, the variant chosen by bit 0 of `flags`.
int32_t BuildPhyDiskFileSystemExW(HANDLE* handles, BYTE index, FSParamRecord* record, DWORD flags);

}  // namespace osprey::discovery
