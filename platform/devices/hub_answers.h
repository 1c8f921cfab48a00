#pragma once
// The whole answers of the hub requests (hub_requests.h), built from the
// facts of a Topology. The backend cuts them to the caller's buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/topology.h"

namespace platform::devices {

// What a hub handle was opened on: a hub (by its place) or a host controller.
struct HubTarget {
  std::string hub_place;
  std::string controller;  // set for a host controller
};

struct HubAnswer {
  std::vector<uint8_t> bytes;
  int error = 0;
};

HubAnswer answer_hub_request(const Topology& topology, const HubTarget& target, uint32_t code,
                             const std::vector<uint8_t>& input);

}  // namespace platform::devices
