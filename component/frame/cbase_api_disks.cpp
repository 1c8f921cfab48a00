// Disk path table: finding disks and opening them into the caller's handle table.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI::ScanDiskPath(DiskRecord* /*records*/) {
  platform::trace::debug("ScanDiskPath()");
  return 0;
}

int32_t CBaseAPI::OpenDiskPath(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("OpenDiskPath()");
  return 0;
}

int32_t CBaseAPI::CloseDiskPath(HANDLE* /*handles*/, BYTE /*index*/) {
  return 0;
}

int32_t CBaseAPI::ScanDiskPathBySymbolicName(DiskRecord* /*records*/) {
  platform::trace::debug("ScanDiskPathBySymbolicName()");
  return 0;
}

int32_t CBaseAPI::OpenDiskPathBySymbolicName(HANDLE* /*handles*/, BYTE /*index*/,
                                             const char* /*name*/) {
  return 0;
}

}  // namespace osprey::frame
