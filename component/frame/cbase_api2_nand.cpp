// NAND page, spare and block commands of IOspreyCtrl2.

#include "component/commands/method_modes.h"
#include "component/commands/raw_block_access.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

// c9 and c10 go to the device on both the read and the write, with the two following parameters
// fixed at 0. data holds `length` bytes at address. Only flag 1 reads.
int32_t CBaseAPI2::ReadWriteSpare(HANDLE* handles, BYTE index, BYTE flag, BYTE c9, BYTE c10,
                                  DWORD address, WORD length, BYTE* data) {
  debug(flag == 1 ? "ReadSpare()" : "WriteSpare()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return flag == 1
                   ? v.SpareAccessRead(h, mode::kSpareRead, c9, c10, 0, 0, address, length, data)
                   : v.SpareAccessWrite(h, mode::kSpareWrite, c9, c10, 0, 0, address, length, data);
      });
}

// Nothing is traced here. Handling of flag, the spare tag and value, and the 32-bit length is left
// entirely to commands::ReadWriteBlock.
int32_t CBaseAPI2::ReadWriteBlock(HANDLE* handles, BYTE index, BYTE flag, BYTE c7, BYTE c9,
                                  DWORD spareTag, WORD spareValue, DWORD address, DWORD length,
                                  BYTE* data) {
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::ReadWriteBlock(v, h, flag, c7, c9, spareTag, spareValue,
                                                       address, length, data);
                     });
}

// One block per call: the count argument is fixed at 1, and the device reply goes to output.
// Nothing is traced.
int32_t CBaseAPI2::BlockErase(HANDLE* handles, BYTE index, DWORD address, BYTE* output) {
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.BlockOperation(h, mode::kBlockErase, 0, 0, address, 1, output);
                     });
}

// Reads the status of the single block at address, with mode::kStatusReadC11 in its parameter slot
// and all other options zero.
int32_t CBaseAPI2::ReadSts(HANDLE* handles, BYTE index, DWORD address, BYTE* output) {
  debug("ReadSts()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.BlockMarkRead(h, mode::kStatusRead, 0, 0, address, 1, 0,
                                              mode::kStatusReadC11, 0, output);
                     });
}

// Nothing is read back. The length is 0 and there is no buffer, so the caller learns of the
// outcome only through the returned value.
int32_t CBaseAPI2::MarkBad(HANDLE* handles, BYTE index, DWORD address, BYTE c8, BYTE c11,
                           BYTE c12) {
  debug("MarkBad()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return v.BlockMarkWrite(h, mode::kMarkBad, 0, 0, address, 0, c8, c11, c12, nullptr);
      });
}

namespace {

// This only reorders arguments. Callers give length after the four option bytes, but the device
// call takes it right after address, ahead of c9 to c12.
int block_status(CVCommCMDControl& v, Handle h, uint8_t status_mode, DWORD address, BYTE c9,
                 BYTE c10, BYTE c11, BYTE c12, WORD length, BYTE* output) {
  return v.BlockStatusRead(h, status_mode, 0, 0, address, length, c9, c10, c11, c12, output);
}

}  // namespace

// CheckBad and EraseSys differ only in the mode given to block_status; both send a status read
// whose reply of `length` goes to output.
int32_t CBaseAPI2::CheckBad(HANDLE* handles, BYTE index, DWORD address, BYTE c9, BYTE c10, BYTE c11,
                            BYTE c12, WORD length, BYTE* output) {
  debug("CheckBad()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return block_status(v, h, mode::kCheckBad, address, c9, c10, c11, c12, length, output);
      });
}

// It goes through the same status read path as CheckBad, not through BlockOperation as BlockErase
// does.
int32_t CBaseAPI2::EraseSys(HANDLE* handles, BYTE index, DWORD address, BYTE c9, BYTE c10, BYTE c11,
                            BYTE c12, WORD length, BYTE* output) {
  debug("EraseSys()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return block_status(v, h, mode::kEraseSys, address, c9, c10, c11, c12, length, output);
      });
}

}  // namespace osprey::frame
