// Sector transfers, capacity and inquiry over the standard commands.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI::ReadDisk(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*startBlock*/,
                           DWORD /*byteCount*/, BYTE* /*buffer*/) {
  platform::trace::debug("ReadDisk()");
  return 0;
}

int32_t CBaseAPI::WriteDiskSimple(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*startBlock*/,
                                  DWORD /*byteCount*/, const BYTE* /*buffer*/) {
  return 0;
}

int32_t CBaseAPI::ReadCapacity(HANDLE* /*handles*/, BYTE /*index*/, DWORD* /*lastBlock*/,
                               DWORD* /*blockLength*/) {
  platform::trace::debug("ReadCapacity()");
  return 0;
}

int32_t CBaseAPI::ReadCapacityEx(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*lun*/,
                                 DWORD* /*lastBlock*/, DWORD* /*blockLength*/) {
  platform::trace::debug("ReadCapacityEx()");
  return 0;
}

int32_t CBaseAPI::ReadDiskEx(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*lun*/,
                             DWORD /*startBlock*/, DWORD /*byteCount*/, BYTE* /*buffer*/,
                             DWORD* /*ticks*/) {
  platform::trace::debug("ReadDiskEx()");
  return 0;
}

int32_t CBaseAPI::WriteDisk(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*lun*/, DWORD /*startBlock*/,
                            DWORD /*byteCount*/, const BYTE* /*buffer*/, DWORD* /*ticks*/) {
  platform::trace::debug("WriteDisk()");
  return 0;
}

int32_t CBaseAPI::ReadInquery(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*inquiry*/) {
  platform::trace::debug("ReadInquery()");
  return 0;
}

}  // namespace osprey::frame
