/*
 * Opens disks by drive letter or by interface name into the caller's handle table. Each opened
 * handle is registered with hold_handle, so that CloseDiskPath can later close it through
 * close_held_handle. Each new handle is checked with TEST UNIT READY. Both opens share open_into.
 */
#include "component/discovery/disk_handles.h"

#include <string>

#include "component/discovery/discovery_texts.h"
#include "component/discovery/held_handles.h"
#include "platform/devices/devices.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace devices = platform::devices;

// Used only for the %x traces; it keeps the low 32 bits of the handle value.
unsigned handle_value(HANDLE handle) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

int32_t open_into(commands::CSTDCMDControl& std_cmd, HANDLE* handles, BYTE index,
                  const std::string& name) {
  HANDLE handle = devices::current()->open(name);
  // The entry is written before the check, so a failed open leaves the invalid handle in the
  // table.
  handles[index] = handle;
  if (handle == devices::kInvalidHandle)
    return 0;
  hold_handle(handle);
  uint8_t status = 0;
  // Only a failed request with a nonzero status gives 0. A sent request gives 1, and so does a
  // failed one with status 0.
  const int sent = std_cmd.SendTestUnitReady(handle, 0, 0, 0, &status);
  return sent == 0 && status != 0 ? 0 : 1;
}

}  // namespace

std::string drive_path(char letter) {
  return std::string(texts::kDrivePathPrefix) + letter + ':';
}

int32_t OpenDiskPath(commands::CSTDCMDControl& std_cmd, HANDLE* handles, BYTE index) {
  if (handles == nullptr)
    return 0;
  // Past Z: there is no such drive.
  if (index >= kDriveLetterCount) {
    handles[index] = devices::kInvalidHandle;
    return 0;
  }
  // Index 0 opens \\.\C: and index 23 opens \\.\Z:.
  return open_into(std_cmd, handles, index,
                   drive_path(static_cast<char>(texts::kFirstDriveLetter + index)));
}

int32_t OpenDiskPathBySymbolicName(commands::CSTDCMDControl& std_cmd, HANDLE* handles, BYTE index,
                                   const char* name) {
  if (handles == nullptr)
    return 0;
  // A null name is opened as the empty name.
  const int32_t result = open_into(std_cmd, handles, index, name != nullptr ? name : "");
  // The trace comes after the open, so the logged handle is the one stored, invalid or not.
  platform::trace::debugf(texts::kOpenBySymbolicName, index, handle_value(handles[index]));
  return result;
}

int32_t CloseDiskPath(HANDLE* handles, BYTE index) {
  if (handles == nullptr)
    return 1;
  HANDLE handle = handles[index];
  // The entry is not reset, so it still holds the closed handle afterwards.
  close_held_handle(*devices::current(), handle);
  platform::trace::debugf(texts::kCloseDiskPath, index, handle_value(handle));
  return 1;
}

}  // namespace osprey::discovery
