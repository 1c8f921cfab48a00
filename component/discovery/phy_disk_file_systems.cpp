/*
 * Calls the file system library's physical-disk build export on the disk named by one entry of the
 * caller's handle table, after reading that disk's device number from the current device backend.
 * BuildPhyDiskFileSystem makes one call and returns library_result for the record. The W and ExW
 * forms go through build_with_retries, which traces or skips each attempt and dismounts the volume
 * between failed attempts. The record's mode byte or the caller's flags pick between the export
 * that leaves the volume mounted and the ordinary one.
 */
#include "component/discovery/phy_disk_file_systems.h"

#include "component/commands/disk_table.h"
#include "component/discovery/discovery_texts.h"
#include "component/discovery/file_system_images.h"
#include "component/discovery/fs_library.h"
#include "component/discovery/narrowed_strings.h"
#include "component/discovery/volumes.h"
#include "platform/devices/devices.h"
#include "platform/devices/error_codes.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

using commands::handle_at;

namespace devices = platform::devices;

// Only the low three bits of the mode byte pick the variant, and 4 there means keep mounted: mode
// 0x0C masks to 0x04 and keeps it mounted, while mode 0x05 masks to 0x05 and does not.
constexpr BYTE kModeVariantMask = 0x07;
constexpr BYTE kModeNoUnmount = 0x04;
constexpr DWORD kFlagNoUnmount = 0x01;
// Total number of export calls, the first one included.
constexpr int kPhyDiskAttempts = 3;

bool mode_keeps_mounted(const FSParamRecord& record) {
  return (record.mode & kModeVariantMask) == kModeNoUnmount;
}

// 0 when the export ran; else the platform's error.
int call_phy_disk(FSParamRecord* record, bool keep_mounted, uint32_t device_number) {
  // The export name decides which function is looked up, and the record and device number are
  // handed to whichever one is found.
  return call_fs_export_as<BuildPhyDiskFileSystemFn>(
      keep_mounted ? texts::kBuildPhyDiskFileSystemNoUMount : texts::kBuildPhyDiskFileSystem,
      [&](BuildPhyDiskFileSystemFn build) { build(record, device_number); });
}

// Returns 0 for a null record, 1 as soon as the record's result is 0, 0 after the third non-zero
// result, and a platform error when the device number cannot be read or the export cannot be
// called.
int32_t build_with_retries(HANDLE* handles, BYTE index, FSParamRecord* record, bool keep_mounted,
                           bool trace_attempts) {
  if (record == nullptr)
    return 0;
  // Lives until the function returns, so it spans every attempt.
  NarrowedStrings narrowed(*record);
  const auto backend = devices::current();
  auto number = backend->device_number(handle_at(handles, index));
  for (int attempt = 1;; ++attempt) {
    // Checked at the top of each pass, so a failed re-read after a dismount ends the loop with the
    // platform error instead of calling the export.
    if (!number.ok())
      return devices::platform_error_code(number.error);
    if (trace_attempts)
      platform::trace::debugf(texts::kPhyDiskAttempt, index, number.value.device_number);
    if (const int error = call_phy_disk(record, keep_mounted, number.value.device_number))
      return error;
    if (record->result == 0)
      return 1;
    platform::trace::debugf(texts::kPhyDiskError, static_cast<unsigned>(record->result));
    // After the third non-zero result the loop ends here, with no further dismount.
    if (attempt == kPhyDiskAttempts)
      return 0;
    // Between attempts the volume is force-dismounted, and the device number is read again for the
    // next pass.
    DisMountVolume(handle_at(handles, index), 1);
    number = backend->device_number(handle_at(handles, index));
  }
}

}  // namespace

int32_t BuildPhyDiskFileSystem(HANDLE* handles, BYTE index, FSParamRecord* record) {
  if (record == nullptr)
    return 0;
  const auto number = devices::current()->device_number(handle_at(handles, index));
  if (!number.ok())
    return devices::platform_error_code(number.error);
  if (const int error =
          call_phy_disk(record, mode_keeps_mounted(*record), number.value.device_number))
    return error;
  // This form makes no retry, and the library's result code on the record decides the return
  // value.
  return library_result(*record);
}

int32_t BuildPhyDiskFileSystemW(HANDLE* handles, BYTE index, FSParamRecord* record) {
  // A null record still reaches build_with_retries, which returns 0 for it, and the mode byte is
  // read only when a record exists.
  return build_with_retries(handles, index, record,
                            record != nullptr && mode_keeps_mounted(*record), true);
}

int32_t BuildPhyDiskFileSystemExW(HANDLE* handles, BYTE index, FSParamRecord* record, DWORD flags) {
  // Only bit 0 of flags counts, so 0x03 keeps the volume mounted while 0x02 does not. Attempts are
  // not traced in this form.
  return build_with_retries(handles, index, record, (flags & kFlagNoUnmount) != 0, false);
}

}  // namespace osprey::discovery
