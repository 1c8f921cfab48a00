// Bridge controller functions over the vendor commands.

#include "component/commands/bridge_methods.h"
#include "component/commands/bridge_settings.h"
#include "component/commands/method_modes.h"
#include "component/frame/cbase_api.h"
#include "component/frame/vendor_call.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;

// One byte in each direction. The write sends the address of the by-value copy of value, so the
// caller needs no buffer, and output is used only when flag is 1.
int32_t CBaseAPI::ReadWriteButton_USD(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                                      BYTE* output) {
  debug(flag == 1 ? "ReadButton_USD()" : "WriteButton_USD()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return flag == 1 ? v.USDAccessRead(h, mode::kButtonRead, 0, 0, 0, 0, 1, output, 0, 0)
                         : v.USDAccessWrite(h, mode::kButtonWrite, 0, 0, 0, 0, 1, &value, 0, 0);
      });
}

// Reads or writes the bridge configuration page through commands::bridge_area_access, which also
// interprets flag. c12 and c13 pass through.
int32_t CBaseAPI::VendorCommand80(HANDLE* handles, BYTE index, BYTE flag, BYTE c12, BYTE c13,
                                  DWORD address, WORD length, BYTE* data) {
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::bridge_area_access(v, h, mode::kBridgeConfigPage, flag, c12,
                                                           c13, address, length, data);
                     });
}

// Uses the same helper as VendorCommand80 with the firmware area, and c12 is fixed at 0.
int32_t CBaseAPI::VendorCommand81(HANDLE* handles, BYTE index, BYTE flag, BYTE c13, DWORD address,
                                  WORD length, BYTE* data) {
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::bridge_area_access(v, h, mode::kBridgeFirmware, flag, 0,
                                                           c13, address, length, data);
                     });
}

// Reads `length` bytes of power information into output.
int32_t CBaseAPI::GetPMInfo_USD(HANDLE* handles, BYTE index, WORD length, BYTE* output) {
  debug("GetPMInfo_USD()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.USDPowerRead(h, mode::kPowerInfo, 0, 0, 0, 0, length, output);
                     });
}

// Both trace the change they make once the page has been read.
int32_t CBaseAPI::EnableDisableSuspned_USD(HANDLE* handles, BYTE index, BYTE enable) {
  // No trace is made at entry here; enable goes unchanged to the command helper, which does the
  // page work.
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return commands::EnableDisableSuspned_USD(v, h, enable);
                     });
}

// The timer value is forwarded unchanged; the work is done by commands::SetTimer_USD.
int32_t CBaseAPI::SetTimer_USD(HANDLE* handles, BYTE index, WORD timer) {
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index,
      [&](CVCommCMDControl& v, Handle h) { return commands::SetTimer_USD(v, h, timer); });
}

// value travels in the parameter slot; there is no data phase.
int32_t CBaseAPI::SetHDCapLED_USD(HANDLE* handles, BYTE index, BYTE value) {
  debug("SetHDCapLED_USD()");
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return v.USDPowerWrite(h, mode::kHdCapLed, value, 0, 0, 0, 0, nullptr);
                     });
}

// The command block comes from commands::ata_identify_block. transferLength bytes of reply go to
// output.
int32_t CBaseAPI::ATAIdentify_USD(HANDLE* handles, BYTE index, DWORD transferLength, BYTE* output) {
  debug("ATAIdentify_USD()");
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        return v.ATACommandRead(h, 0, 0, commands::ata_identify_block(), transferLength, output);
      });
}

int32_t CBaseAPI::ReadWriteSPI_USD(HANDLE* handles, BYTE index, BYTE operation, DWORD value,
                                   DWORD address, BYTE byteValue, WORD value16, WORD length,
                                   BYTE* data) {
  // Only bit 0 of operation picks the direction: any odd value reads and any even value writes.
  // For example, 0x03 reads and 0x02 writes, which is unlike the flag == 1 test used elsewhere.
  const bool read = (operation & 1) != 0;
  debug(read ? "ReadSPI_USD()" : "WriteSPI_USD()");
  // The block is built once, before with_vendor, from every parameter including length. The same
  // block serves both directions, so data must match the length encoded in it.
  const auto block =
      commands::spi_command_block(operation, value, address, byteValue, value16, length);
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [&](CVCommCMDControl& v, Handle h) {
                       return read ? v.TestCommandRead(h, 0, 0, block, data)
                                   : v.TestCommandWrite(h, 0, 0, block, data);
                     });
}

}  // namespace osprey::frame
