// The device's password and key store. The bytes only travel between the
// caller and the device: they are never traced, kept or derived from here.

#include "component/commands/method_modes.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

// Reads one byte into output. value is forwarded as the parameter byte, and only the method name
// is traced.
int32_t CBaseAPI2::GetFWKey(HANDLE* handles, BYTE index, BYTE value, BYTE* output) {
  debug("GetFWKey()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.SecurityConfigRead(h, mode::kFwKey, value, 0, 0, 1, output);
                     });
}

// Sends exactly mode::kPasswordBytes bytes from input, so input must hold at least that many. A
// shorter buffer is read past its end.
int32_t CBaseAPI2::InitPassWord(HANDLE* handles, BYTE index, const BYTE* input) {
  debug("InitPassWord()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return v.SecurityConfigWrite(h, mode::kInitPassword, 0, 0, 0, mode::kPasswordBytes, input);
      });
}

// output must hold mode::kPasswordBytes bytes; the reply is handed on without being looked at
// here.
int32_t CBaseAPI2::GetPassWord(HANDLE* handles, BYTE index, BYTE* output) {
  debug("GetPassWord()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return v.SecurityConfigRead(h, mode::kGetPassword, 0, 0, 0, mode::kPasswordBytes, output);
      });
}

// Uses the same length as InitPassWord. No read follows, so any verdict from the device reaches
// the caller only through the returned value.
int32_t CBaseAPI2::VerifyPassWord(HANDLE* handles, BYTE index, const BYTE* input) {
  debug("VerifyPassWord()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.SecurityConfigWrite(h, mode::kVerifyPassword, 0, 0, 0,
                                                    mode::kPasswordBytes, input);
                     });
}

// Like GetFWKey: value is the parameter byte and one byte of reply goes to output.
int32_t CBaseAPI2::CheckSecurity(HANDLE* handles, BYTE index, BYTE value, BYTE* output) {
  debug("CheckSecurity()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.SecurityConfigRead(h, mode::kCheckSecurity, value, 0, 0, 1, output);
                     });
}

}  // namespace osprey::frame
