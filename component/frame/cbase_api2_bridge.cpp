// Bridge configuration, firmware, partition and button of IOspreyCtrl2.

#include "component/commands/bridge_methods.h"
#include "component/commands/method_modes.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

// Goes through bridge_area_access in the bridge config page mode. It forwards flag, both C bytes,
// address and length unchanged; data is the source on a write and the destination on a read.
int32_t CBaseAPI2::ReadWriteEEPROM(HANDLE* handles, BYTE index, BYTE flag, BYTE c12, BYTE c13,
                                   DWORD address, WORD length, BYTE* data) {
  debug(flag == 1 ? "ReadEEPROM()" : "WriteEEPROM()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::bridge_area_access(v, h, mode::kBridgeConfigPage, flag, c12,
                                                           c13, address, length, data);
                     });
}

int32_t CBaseAPI2::ReadWriteFW(HANDLE* handles, BYTE index, BYTE flag, BYTE c13, DWORD address,
                               WORD length, BYTE* data) {
  debug(flag == 1 ? "ReadFW()" : "WriteFW()");
  // Only the write carries the caller's C13.
  const BYTE sent_c13 = flag == 1 ? 0 : c13;
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       // Unlike ReadWriteEEPROM, the C12 slot is always 0 here. On a read the
                       // caller's c13 has already been replaced, so flag 1 with c13 = 5 sends 0.
                       return commands::bridge_area_access(v, h, mode::kBridgeFirmware, flag, 0,
                                                           sent_c13, address, length, data);
                     });
}

int32_t CBaseAPI2::BIST(HANDLE* handles, BYTE index, BYTE* output) {
  debug("BIST()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       // Reads exactly one byte into output, so output needs room for one byte.
                       return v.USDAccessRead(h, mode::kBist, 0, 0, 0, 0, 1, output, 0, 0);
                     });
}

int32_t CBaseAPI2::DeviceConnect(HANDLE* handles, BYTE index, BYTE value) {
  debug("DeviceConnect()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // value travels in the command's third argument, with no buffer and zero length.
        return v.USDAccessWrite(h, mode::kDeviceConnect, value, 0, 0, 0, 0, nullptr, 0, 0);
      });
}

int32_t CBaseAPI2::Erase(HANDLE* handles, BYTE index) {
  debug("Erase()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) {
                       // Sends the erase mode with every other field zero and no data buffer.
                       return v.USDAccessWrite(h, mode::kErase, 0, 0, 0, 0, 0, nullptr, 0, 0);
                     });
}

int32_t CBaseAPI2::ReadWritePartition(HANDLE* handles, BYTE index, BYTE flag, DWORD address,
                                      WORD length, BYTE* data) {
  debug(flag == 1 ? "ReadPartition()" : "WritePartition()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // A flag of 1 reads length bytes at address into data. Any other value, such as 0 or 2,
        // writes them from data in the partition write mode.
        return flag == 1
                   ? v.USDAccessRead(h, mode::kPartitionRead, 0, 0, 0, address, length, data, 0, 0)
                   : v.USDAccessWrite(h, mode::kPartitionWrite, 0, 0, 0, address, length, data, 0,
                                      0);
      });
}

int32_t CBaseAPI2::ReadWriteButton(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                   BYTE* output) {
  debug(flag == 1 ? "ReadButton()" : "WriteButton()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // A write passes value twice, as an argument and as the one-byte buffer. The lambda
        // captures by reference, so &value is the address of this method's parameter.
        return flag == 1 ? v.USDAccessRead(h, mode::kButtonRead, 0, 0, 0, 0, 1, output, 0, 0)
                         : v.USDAccessWrite(h, mode::kButtonWrite, value, 0, 0, 0, 1, &value, 0, 0);
      });
}

}  // namespace osprey::frame
