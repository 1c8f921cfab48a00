// USB hub and port enumeration, port polling and hub listing.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI::EnumerateScanUSBPort(USBPortRecord* /*ports*/) {
  platform::trace::debug(__DATE__);
  platform::trace::debug(__TIME__);
  platform::trace::debug("------EnumerateScanUSBPort()");
  return 0;
}

int32_t CBaseAPI::PollingSingleUSBPort(USBPortRecord* /*port*/) {
  platform::trace::debug("PollingSingleUSBPort()");
  return 0;
}

int32_t CBaseAPI::ScanHub(HubRecord* /*hubs*/) {
  platform::trace::debug("ScanHub()");
  return 0;
}

int32_t CBaseAPI::PollingHubPort(HubRecord* /*hub*/) {
  platform::trace::debug("PollingHubPort()");
  return 0;
}

int32_t CBaseAPI::PollingSingleUSBPortEx(USBPortRecord* /*port*/, BYTE /*checkMask*/, DWORD tag) {
  platform::trace::debugf("PollingSingleUSBPortEx(%d)", static_cast<int>(tag & 0xFF));
  return 0;
}

}  // namespace osprey::frame
