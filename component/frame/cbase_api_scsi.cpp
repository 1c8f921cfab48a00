// Sector transfers, capacity and inquiry over the standard commands.

#include "component/commands/disk_methods.h"
#include "component/frame/cbase_api.h"
#include "component/frame/vendor_call.h"

namespace osprey::frame {

// A missing standard command object (failed allocation) fails every method.
// Each keeps its outcome.
int32_t CBaseAPI::ReadDisk(HANDLE* handles, BYTE index, DWORD startBlock, DWORD byteCount,
                           BYTE* buffer) {
  // The lambda yields 0 when the standard command object is missing. That value, like a real
  // result, goes to with_outcome together with __func__, the method's own name, here "ReadDisk".
  return with_outcome(*this, __func__, [&] {
    return std_cmd_ ? commands::ReadDisk(*std_cmd_, handles, index, startBlock, byteCount, buffer)
                    : 0;
  });
}

// Same pattern as ReadDisk, for a write from a const buffer. Unlike WriteDisk below, it takes no
// lun and no ticks.
int32_t CBaseAPI::WriteDiskSimple(HANDLE* handles, BYTE index, DWORD startBlock, DWORD byteCount,
                                  const BYTE* buffer) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_
               ? commands::WriteDiskSimple(*std_cmd_, handles, index, startBlock, byteCount, buffer)
               : 0;
  });
}

// lastBlock and blockLength are passed straight to the command. With no command object they are
// left untouched and the result is 0.
int32_t CBaseAPI::ReadCapacity(HANDLE* handles, BYTE index, DWORD* lastBlock, DWORD* blockLength) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_ ? commands::ReadCapacity(*std_cmd_, handles, index, lastBlock, blockLength) : 0;
  });
}

// Differs from ReadCapacity only by the lun it forwards.
int32_t CBaseAPI::ReadCapacityEx(HANDLE* handles, BYTE index, BYTE lun, DWORD* lastBlock,
                                 DWORD* blockLength) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_
               ? commands::ReadCapacityEx(*std_cmd_, handles, index, lun, lastBlock, blockLength)
               : 0;
  });
}

// ReadDiskEx and WriteDisk both forward a lun and a ticks pointer besides the transfer itself;
// ticks, like the buffer, is only passed on here.
int32_t CBaseAPI::ReadDiskEx(HANDLE* handles, BYTE index, BYTE lun, DWORD startBlock,
                             DWORD byteCount, BYTE* buffer, DWORD* ticks) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_ ? commands::ReadDiskEx(*std_cmd_, handles, index, lun, startBlock, byteCount,
                                           buffer, ticks)
                    : 0;
  });
}

int32_t CBaseAPI::WriteDisk(HANDLE* handles, BYTE index, BYTE lun, DWORD startBlock,
                            DWORD byteCount, const BYTE* buffer, DWORD* ticks) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_ ? commands::WriteDisk(*std_cmd_, handles, index, lun, startBlock, byteCount,
                                          buffer, ticks)
                    : 0;
  });
}

// This method passes no length for the inquiry buffer, so its needed size is left to the command.
int32_t CBaseAPI::ReadInquery(HANDLE* handles, BYTE index, BYTE* inquiry) {
  return with_outcome(*this, __func__, [&] {
    return std_cmd_ ? commands::ReadInquery(*std_cmd_, handles, index, inquiry) : 0;
  });
}

}  // namespace osprey::frame
