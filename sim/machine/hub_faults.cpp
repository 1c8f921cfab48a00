/*
 * Applies the scenario's hub request faults. The fault list and the per-fault failure counts sit
 * in one mutex-guarded State, so every copy of a HubFaults counts the same failures.
 */
#include "sim/machine/hub_faults.h"

#include <algorithm>
#include <cerrno>

#include "platform/devices/hub_requests.h"

namespace sim {
namespace {

namespace dev = platform::devices;

uint32_t request_code(const std::string& request) {
  if (request == "connection_information")
    return dev::kHubConnectionInformationEx;
  if (request == "descriptor")
    return dev::kHubDescriptorFromConnection;
  if (request == "connection_name")
    return dev::kHubConnectionName;
  if (request == "driver_key_name")
    return dev::kHubDriverKeyName;
  // Any other name also maps to node information.
  return dev::kHubNodeInformation;  // also the root hub name, asked of a host controller
}

}  // namespace

HubFaults::HubFaults(std::vector<HubFaultSpec> faults) : state_(std::make_shared<State>()) {
  state_->failed.assign(faults.size(), 0);
  state_->faults = std::move(faults);
}

int HubFaults::operator()(const std::string& hub, uint32_t code, uint32_t port,
                          uint32_t& returned) {
  std::lock_guard guard(state_->mutex);
  // Matching faults are consulted in order: one with failures left uses one up and returns EIO at
  // once, and an exhausted one may cap `returned`. Port 0 matches any port; with fail 2, the third
  // matching request gets through.
  for (size_t i = 0; i < state_->faults.size(); ++i) {
    const HubFaultSpec& fault = state_->faults[i];
    const bool ported = code != dev::kHubNodeInformation;
    if (fault.hub != hub || request_code(fault.request) != code ||
        (ported && fault.port != 0 && static_cast<uint32_t>(fault.port) != port))
      continue;
    if (state_->failed[i] < fault.fail) {
      ++state_->failed[i];
      return EIO;
    }
    if (fault.short_answer)
      returned = std::min(returned, *fault.short_answer);
  }
  return 0;
}

}  // namespace sim
