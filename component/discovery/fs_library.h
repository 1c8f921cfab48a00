#pragma once
// The outside file system library, loaded by name for each call and freed
// right after it.
//
// Name: $QRT_FS_LIBRARY when set (a bare file name or an absolute path),
// else PX55XVdKnlDll.dll. A bare name is looked for in the component's own
// folder first, then where the loader would look, never in the working
// directory (see platform/files/library_search.h).

#include <functional>

#include "osprey.h"

namespace osprey::discovery {

// The exports (C linkage). The library writes its result code into the
// record's first field.
using CreateFileSystemImageFn = void (*)(FSParamRecord* record);
using BuildDriveFileSystemFn = void (*)(FSParamRecord* record, DWORD drive);
using BuildPhyDiskFileSystemFn = void (*)(FSParamRecord* record, DWORD device_number);
using GetFAT32RootSectorAddrFn = DWORD (*)(FSParamRecord* record);

// Loads the library, hands the export to `call` and frees the library. 0
// when the export was called; otherwise the platform's error code, with a
// trace: the library cannot be loaded (ERROR_MOD_NOT_FOUND) or lacks the
// export (ERROR_PROC_NOT_FOUND).
int call_fs_export(const char* export_name, const std::function<void(void*)>& call);

template <typename Function, typename Call>
int call_fs_export_as(const char* export_name, Call call) {
  return call_fs_export(export_name,
                        [&](void* function) { call(reinterpret_cast<Function>(function)); });
}

}  // namespace osprey::discovery
