#pragma once
// File system images and drives through the outside file system library.
// Results: 1 when the library reports result code 0, 0 for another code,
// else the platform's error code from loading it. The W forms take the
// record's strings as wide strings.

#include "osprey.h"

namespace osprey::discovery {

int32_t CreateFileSystemImage(FSParamRecord* record);
int32_t CreateFileSystemImageW(FSParamRecord* record);
int32_t BuildDriveFileSystem(FSParamRecord* record, DWORD drive);
int32_t BuildDriveFileSystemW(FSParamRecord* record, DWORD drive);
// The library's answer goes to `address`.
int32_t GetFAT32RootSectorAddr(FSParamRecord* record, DWORD* address);

// 1 for result code 0, else 0.
inline int32_t library_result(const FSParamRecord& record) {
  return record.result == 0 ? 1 : 0;
}

}  // namespace osprey::discovery
