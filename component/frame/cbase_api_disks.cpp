// Disk path table: finding disks and opening them into the caller's handle table.

#include "component/discovery/disk_handles.h"
#include "component/discovery/drive_letter_scan.h"
#include "component/discovery/symbolic_name_scan.h"
#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

// A missing command object (failed allocation) fails every method that sends.
int32_t CBaseAPI::ScanDiskPath(DiskRecord* records) {
  platform::trace::debug("ScanDiskPath()");
  return std_cmd_ ? discovery::ScanDiskPath(*std_cmd_, records) : 0;
}

int32_t CBaseAPI::OpenDiskPath(HANDLE* handles, BYTE index) {
  platform::trace::debug("OpenDiskPath()");
  return std_cmd_ ? discovery::OpenDiskPath(*std_cmd_, handles, index) : 0;
}

int32_t CBaseAPI::CloseDiskPath(HANDLE* handles, BYTE index) {
  return discovery::CloseDiskPath(handles, index);
}

int32_t CBaseAPI::ScanDiskPathBySymbolicName(DiskRecord* records) {
  platform::trace::debug("ScanDiskPathBySymbolicName()");
  if (!std_cmd_ || !vcomm_cmd_)
    return 0;
  return discovery::ScanDiskPathBySymbolicName(*std_cmd_, *vcomm_cmd_, product_filter_off_ != 0,
                                               records);
}

int32_t CBaseAPI::OpenDiskPathBySymbolicName(HANDLE* handles, BYTE index, const char* name) {
  return std_cmd_ ? discovery::OpenDiskPathBySymbolicName(*std_cmd_, handles, index, name) : 0;
}

}  // namespace osprey::frame
