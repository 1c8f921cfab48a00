/*
 * Ejects the USB device above a disk node through the current devices backend, retrying after a
 * pause and tracing each veto.
 */
#include "component/discovery/device_removal.h"

#include "component/discovery/discovery_texts.h"
#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

constexpr int kEjectAttempts = 3;
constexpr uint32_t kEjectPauseMs = 500;

}  // namespace

int32_t DeviceSafeRemoval(uint32_t devinst) {
  const auto backend = platform::devices::current();
  // The eject request goes to the parent node, not to the disk node itself.
  const platform::devices::DevInst parent = backend->parent(devinst);
  platform::devices::EjectResult result;
  for (int attempt = 0; attempt < kEjectAttempts; ++attempt) {
    result = backend->eject(parent);
    if (result.ejected())
      return 1;
    if (result.veto_type != platform::devices::kVetoNone)
      platform::trace::debugf(texts::kEjectVetoed, static_cast<unsigned>(result.veto_type),
                              result.veto_name.c_str());
    // The pause follows every failed attempt, the third one included, so three failures take about
    // 1.5 seconds in pauses.
    platform::clock::sleep_ms(kEjectPauseMs);
  }
  // The loop always runs at least once, so `result` holds the last attempt's answer.
  return static_cast<int32_t>(result.config_result);
}

}  // namespace osprey::discovery
