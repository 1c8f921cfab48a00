// USB hub and port enumeration, port polling and hub listing.

#include "component/discovery/port_walk_texts.h"
#include "component/discovery/usb_ports.h"
#include "component/frame/cbase_api.h"
#include "component/frame/enumeration_lock.h"
#include "platform/trace/trace.h"

namespace osprey::frame {
namespace {

namespace port_texts = discovery::texts;

constexpr uint32_t kPollLockWaitMs = 10000;

// The port methods scan disks through the object's own method, traces and all.
discovery::PortContext context_for(CBaseAPI& api, platform::devices::Backend& backend,
                                   discovery::PortWalkState& state,
                                   commands::CSTDCMDControl& std_cmd) {
  return {backend, state, std_cmd,
          [&api](DiskRecord* disks) { return api.ScanDiskPathBySymbolicName(disks); }};
}

}  // namespace

// Without a command object no disk can be scanned: the methods that need
// one fail.
int32_t CBaseAPI::EnumerateScanUSBPort(USBPortRecord* ports) {
  platform::trace::debug(__DATE__);
  platform::trace::debug(__TIME__);
  platform::trace::debug(port_texts::kEnumerateScanUSBPort);
  if (!std_cmd_)
    return 0;
  EnumerationLock lock;
  const auto backend = platform::devices::current();
  discovery::PortContext context = context_for(*this, *backend, port_walk_, *std_cmd_);
  return discovery::enumerate_ports(context, ports);
}

int32_t CBaseAPI::PollingSingleUSBPort(USBPortRecord* port) {
  platform::trace::debug(port_texts::kPollingSingleUSBPort);
  if (!std_cmd_ || !port)
    return 0;
  EnumerationLock lock;
  const auto backend = platform::devices::current();
  discovery::PortContext context = context_for(*this, *backend, port_walk_, *std_cmd_);
  return discovery::poll_port(context, *port);
}

int32_t CBaseAPI::PollingSingleUSBPortEx(USBPortRecord* port, BYTE checkMask, DWORD tag) {
  platform::trace::debugf(port_texts::kPollingSingleUSBPortEx, static_cast<int>(tag & 0xFF));
  if (!std_cmd_ || !port)
    return 0;
  // Goes on without the mutex after the wait, as callers expect.
  EnumerationLock lock(kPollLockWaitMs);
  const auto backend = platform::devices::current();
  discovery::PortContext context = context_for(*this, *backend, port_walk_, *std_cmd_);
  return discovery::poll_port_ex(context, *port, checkMask);
}

int32_t CBaseAPI::ScanHub(HubRecord* hubs) {
  return discovery::scan_hubs(*platform::devices::current(), port_walk_, hubs);
}

int32_t CBaseAPI::PollingHubPort(HubRecord* hub) {
  if (!hub) {
    platform::trace::debug(port_texts::kPollingHubPort);
    return 0;
  }
  return discovery::poll_hub_port(*platform::devices::current(), port_walk_, *hub);
}

}  // namespace osprey::frame
