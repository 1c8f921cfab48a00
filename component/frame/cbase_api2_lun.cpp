// LUN configuration and settings of IOspreyCtrl2.

#include "component/commands/method_modes.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

namespace {

// A LUN setting is read as `length` bytes, and written as C11 without data.
int lun_setting(CVCommCMDControl& v, Handle h, BYTE flag, uint8_t read_mode, uint16_t length,
                uint8_t write_mode, BYTE value, BYTE* output) {
  // A flag of exactly 1 reads `length` bytes into output and ignores value; any other flag, such
  // as 0 or 2, writes value and leaves output untouched. The two mode arguments let one helper
  // serve each LUN setting pair.
  return flag == 1 ? v.LUNCONFIGRead(h, read_mode, 0, 0, 0, length, output)
                   : v.LUNCONFIGWrite(h, write_mode, value, 0, 0, 0, nullptr);
}

}  // namespace

// The read and write both move mode::kLunConfigBytes bytes through data at address 0, so data must
// hold that many bytes in either direction. It is filled on a read and sent on a write. Only flag
// 1 reads; any other value writes.
int32_t CBaseAPI2::ReadWriteLUNCONFIG(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) {
  // The trace name is chosen by the same flag test as the command, so the trace always names the
  // direction actually sent.
  debug(flag == 1 ? "ReadLUNCONFIG()" : "WriteLUNCONFIG()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return flag == 1 ? v.ConfigureLUNRead(h, mode::kLunConfigRead, 0, 0, 0,
                                                             mode::kLunConfigBytes, data)
                                        : v.ConfigureLUNWrite(h, mode::kLunConfigWrite, 0, 0, 0,
                                                              mode::kLunConfigBytes, data);
                     });
}

// Like ReadWriteLUNCONFIG, but the caller's address and length go to the device, so data must hold
// `length` bytes. A flag other than 1 writes.
int32_t CBaseAPI2::ReadWriteLUNDATA(HANDLE* handles, BYTE index, BYTE flag, DWORD address,
                                    WORD length, BYTE* data) {
  debug(flag == 1 ? "ReadLUNDATA()" : "WriteLUNDATA()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return flag == 1 ? v.ConfigureLUNRead(h, mode::kLunDataRead, 0, 0, address, length, data)
                         : v.ConfigureLUNWrite(h, mode::kLunDataWrite, 0, 0, address, length, data);
      });
}

// A bare write with a zero parameter and no data; the result of with_vendor is returned unchanged.
int32_t CBaseAPI2::DeviceChange(HANDLE* handles, BYTE index) {
  debug("DeviceChange()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) {
                       return v.LUNCONFIGWrite(h, mode::kDeviceChange, 0, 0, 0, 0, nullptr);
                     });
}

// Differs from DeviceChange only in its mode and in carrying mode::kMediaChangeC11 as the
// parameter byte.
int32_t CBaseAPI2::MediaChange(HANDLE* handles, BYTE index) {
  debug("MediaChange()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [](CVCommCMDControl& v, Handle h) {
        return v.LUNCONFIGWrite(h, mode::kMediaChange, mode::kMediaChangeC11, 0, 0, 0, nullptr);
      });
}

// Sets the value only; no matching read is sent here, and value is passed to the device unchanged.
int32_t CBaseAPI2::WriteProtect(HANDLE* handles, BYTE index, BYTE value) {
  debug("WriteProtect()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.LUNCONFIGWrite(h, mode::kWriteProtect, value, 0, 0, 0, nullptr);
                     });
}

// The type is one byte, so output needs room for 1 byte when flag is 1. On a write only value is
// used.
int32_t CBaseAPI2::ReadWriteLunType(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                    BYTE* output) {
  debug(flag == 1 ? "ReadLunType()" : "WriteLunType()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return lun_setting(v, h, flag, mode::kLunTypeRead, 1, mode::kLunTypeWrite, value, output);
      });
}

// Same one-byte read or parameter write as ReadWriteLunType, with the LUN number modes.
int32_t CBaseAPI2::ReadWriteLunNo(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                  BYTE* output) {
  debug(flag == 1 ? "ReadLunNo()" : "WriteLunNo()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return lun_setting(v, h, flag, mode::kLunNoRead, 1, mode::kLunNoWrite, value, output);
      });
}

// Unlike the type and number, the read returns mode::kLunIdBytes bytes, so output must be that
// large when flag is 1.
int32_t CBaseAPI2::ReadWriteLunID(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                  BYTE* output) {
  debug(flag == 1 ? "ReadLunID()" : "WriteLunID()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return lun_setting(v, h, flag, mode::kLunIdRead, mode::kLunIdBytes,
                                          mode::kLunIdWrite, value, output);
                     });
}

// Read only: one byte lands in output.
int32_t CBaseAPI2::LogLunIndex(HANDLE* handles, BYTE index, BYTE* output) {
  debug("LogLunIndex()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.LUNCONFIGRead(h, mode::kLogLunIndex, 0, 0, 0, 1, output);
                     });
}

// Read only, but mode::kHidLunIndexBytes bytes long, unlike the one-byte LogLunIndex.
int32_t CBaseAPI2::HidLunIndex(HANDLE* handles, BYTE index, BYTE* output) {
  debug("HidLunIndex()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return v.LUNCONFIGRead(h, mode::kHidLunIndex, 0, 0, 0, mode::kHidLunIndexBytes, output);
      });
}

}  // namespace osprey::frame
