// Bridge controller functions over the vendor commands.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI::ReadWriteButton_USD(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                      BYTE /*value*/, BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadButton_USD()" : "WriteButton_USD()");
  return 0;
}

int32_t CBaseAPI::VendorCommand80(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*flag*/, BYTE /*c12*/,
                                  BYTE /*c13*/, DWORD /*address*/, WORD /*length*/,
                                  BYTE* /*data*/) {
  return 0;
}

int32_t CBaseAPI::VendorCommand81(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*flag*/, BYTE /*c13*/,
                                  DWORD /*address*/, WORD /*length*/, BYTE* /*data*/) {
  return 0;
}

int32_t CBaseAPI::GetPMInfo_USD(HANDLE* /*handles*/, BYTE /*index*/, WORD /*length*/,
                                BYTE* /*output*/) {
  platform::trace::debug("GetPMInfo_USD()");
  return 0;
}

int32_t CBaseAPI::EnableDisableSuspned_USD(HANDLE* /*handles*/, BYTE /*index*/, BYTE enable) {
  platform::trace::debug(enable == 1 ? "EnableSuspned_USD()" : "DisableSuspned_USD()");
  return 0;
}

int32_t CBaseAPI::SetTimer_USD(HANDLE* /*handles*/, BYTE /*index*/, WORD /*timer*/) {
  platform::trace::debug("SetTimer_USD()");
  return 0;
}

int32_t CBaseAPI::SetHDCapLED_USD(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/) {
  platform::trace::debug("SetHDCapLED_USD()");
  return 0;
}

int32_t CBaseAPI::ATAIdentify_USD(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*transferLength*/,
                                  BYTE* /*output*/) {
  platform::trace::debug("ATAIdentify_USD()");
  return 0;
}

int32_t CBaseAPI::ReadWriteSPI_USD(HANDLE* /*handles*/, BYTE /*index*/, BYTE operation,
                                   DWORD /*value*/, DWORD /*address*/, BYTE /*byteValue*/,
                                   WORD /*value16*/, WORD /*length*/, BYTE* /*data*/) {
  platform::trace::debug((operation & 1) != 0 ? "ReadSPI_USD()" : "WriteSPI_USD()");
  return 0;
}

}  // namespace osprey::frame
