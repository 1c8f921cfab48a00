/*
 * Probes the drive letters C to Z one by one through CSTDCMDControl, filling the record at the
 * same index. A topology hold on the devices backend lasts for the whole scan.
 */
#include "component/discovery/drive_letter_scan.h"

#include "component/discovery/discovery_texts.h"
#include "component/discovery/disk_handles.h"
#include "component/discovery/opened_device.h"

namespace osprey::discovery {

int32_t ScanDiskPath(commands::CSTDCMDControl& std_cmd, DiskRecord* records) {
  if (records == nullptr)
    return 0;
  const auto backend = platform::devices::current();
  // The hold lasts until the function returns, across all 24 probes.
  const platform::devices::TopologyHold hold(*backend);
  int answered = 0;
  for (int k = 0; k < kDriveLetterCount; ++k) {
    DiskRecord& record = records[k];
    // Each letter is opened only for its own iteration.
    OpenedDevice drive(*backend, drive_path(static_cast<char>(texts::kFirstDriveLetter + k)));
    // A letter that fails INQUIRY leaves its record untouched, present and ready included.
    if (!std_cmd.SendInquiry(drive.get(), 0, 0, record.inquiry))
      continue;
    record.present = 1;
    ++answered;
    uint8_t status = 0;
    // READ CAPACITY's result does not affect `ready`.
    if (std_cmd.SendTestUnitReady(drive.get(), 0, 0, 0, &status) && status == 0) {
      std_cmd.SendReadCapacity(drive.get(), 0, 0, 0, record.capacity);
      record.ready = 1;
    }
  }
  return answered > 0 ? 1 : 0;
}

}  // namespace osprey::discovery
