// Controller memory, reset, ISP download, flash identification and the
// control records of IOspreyCtrl2.

#include "component/commands/method_modes.h"
#include "component/commands/register_methods.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

int32_t CBaseAPI2::ReadCode(HANDLE* handles, BYTE index, WORD address, WORD length, BYTE* output) {
  debug("ReadCode()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       // Reads length bytes of code memory starting at address into output; both
                       // are WORDs, so one call covers at most 65535 bytes.
                       return v.RegisterRead(h, mode::kCodeRead, 0, 0, address, length, output);
                     });
}

int32_t CBaseAPI2::ReadWriteData(HANDLE* handles, BYTE index, BYTE flag, WORD address, WORD length,
                                 BYTE* data) {
  debug(flag == 1 ? "ReadData()" : "WriteData()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // A flag of 1 reads into data in the data-read mode. Any other value writes from data in
        // the data-write mode, at the same address and length.
        return flag == 1 ? v.RegisterRead(h, mode::kDataRead, 0, 0, address, length, data)
                         : v.RegisterWrite(h, mode::kDataWrite, 0, 0, address, length, data);
      });
}

// Unlike its neighbours this method writes no entry trace, and it hands flag unchanged to
// commands::ReadWriteXdata.
int32_t CBaseAPI2::ReadWriteXdata(HANDLE* handles, BYTE index, BYTE flag, WORD address, WORD length,
                                  BYTE* data) {
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::ReadWriteXdata(v, h, flag, address, length, data);
                     });
}

int32_t CBaseAPI2::CPUReset(HANDLE* handles, BYTE index) {
  debug("CPUReset()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) {
                       // The reset goes as a LUN configuration write with no payload.
                       return v.ConfigureLUNWrite(h, mode::kCpuReset, 0, 0, 0, 0, nullptr);
                     });
}

int32_t CBaseAPI2::ReadDeivceID(HANDLE* handles, BYTE index, BYTE* output) {
  debug("ReadDeivceID()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // The byte count comes from mode::kDeviceIdBytes, not from the caller, so output must hold
        // that many bytes.
        return v.ConfigureLUNRead(h, mode::kDeviceId, 0, 0, 0, mode::kDeviceIdBytes, output);
      });
}

int32_t CBaseAPI2::ClearCache(HANDLE* handles, BYTE index) {
  debug("ClearCache()");
  // Carries no device-side parameters: both trailing arguments are 0.
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) { return v.CacheClear(h, 0, 0); });
}

int32_t CBaseAPI2::EndSgmt(HANDLE* handles, BYTE index) {
  debug("EndSgmt()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) {
                       // Carries only the end-segment mode; address, length and data are zero or
                       // null, in contrast to InitSgmt.
                       return v.ISPAccessWrite(h, mode::kEndSegment, 0, 0, 0, 0, nullptr);
                     });
}

int32_t CBaseAPI2::InitSgmt(HANDLE* handles, BYTE index, BYTE a, BYTE b, BYTE c, WORD length,
                            const BYTE* data) {
  debug("InitSgmt()");
  // a is the high byte and c the low one, so a = 0x01, b = 0x23, c = 0x45 gives address 0x012345;
  // the top byte is always 0.
  const uint32_t address = uint32_t{a} << 16 | uint32_t{b} << 8 | c;
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.ISPAccessWrite(h, mode::kInitSegment, 0, 0, address, length, data);
                     });
}

int32_t CBaseAPI2::ReadFlashID(HANDLE* handles, BYTE index, BYTE value, BYTE* output) {
  debug("ReadFlashID()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // value goes to the device as the command parameter, and the read length is fixed at
        // mode::kFlashIdBytes, so output must hold that many bytes.
        return v.ControlAccessRead(h, mode::kFlashId, value, 0, 0, 0, mode::kFlashIdBytes, output);
      });
}

int32_t CBaseAPI2::ReadWriteSYSReady(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                     BYTE* output) {
  debug(flag == 1 ? "ReadSYSReady()" : "WriteSYSReady()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // A read fetches one byte into output. A write, meaning any flag but 1, sends value as a
        // parameter with no buffer, and output is not passed on.
        return flag == 1
                   ? v.ControlAccessRead(h, mode::kSysReadyRead, 0, 0, 0, 0, 1, output)
                   : v.ControlAccessWrite(h, mode::kSysReadyWrite, value, 0, 0, 0, 0, nullptr);
      });
}

namespace {

// The 64-byte control records: read with one mode, written with another.
int control_record(CVCommCMDControl& v, Handle h, BYTE flag, uint8_t read_mode, uint8_t write_mode,
                   BYTE* data) {
  // Both directions move mode::kControlRecordBytes bytes through data, so the caller's buffer must
  // hold a whole record either way; only the mode differs.
  return flag == 1
             ? v.ControlAccessRead(h, read_mode, 0, 0, 0, 0, mode::kControlRecordBytes, data)
             : v.ControlAccessWrite(h, write_mode, 0, 0, 0, 0, mode::kControlRecordBytes, data);
}

}  // namespace

int32_t CBaseAPI2::ReadWriteSYSAddress(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) {
  debug(flag == 1 ? "ReadSYSAddress()" : "WriteSYSAddress()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return control_record(v, h, flag, mode::kSysAddressRead, mode::kSysAddressWrite, data);
      });
}

int32_t CBaseAPI2::ReadWriteFlashMethod(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) {
  debug(flag == 1 ? "ReadFlashMethod()" : "WriteFlashMethod()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return control_record(v, h, flag, mode::kFlashMethodRead, mode::kFlashMethodWrite, data);
      });
}

int32_t CBaseAPI2::ReadWriteTestCmd(HANDLE* handles, BYTE index, BYTE flag, TestCommandBlock block,
                                    BYTE* data) {
  debug(flag == 1 ? "ReadTestCmd()" : "WriteTestCmd()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       // The by-value block is passed on; a flag of 1 reads into data, and any
                       // other value writes from it.
                       return flag == 1 ? v.TestCommandRead(h, 0, 0, block, data)
                                        : v.TestCommandWrite(h, 0, 0, block, data);
                     });
}

}  // namespace osprey::frame
