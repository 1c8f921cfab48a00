#pragma once
// The scenario's faults of hub requests, as the simulated devices backend
// asks for them: the first N matching requests fail, later ones may be cut
// short.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/machine/scenario.h"

namespace sim {

class HubFaults {
 public:
  explicit HubFaults(std::vector<HubFaultSpec> faults);

  // 0, or the error the request fails with; may lower `returned`.
  int operator()(const std::string& hub, uint32_t code, uint32_t port, uint32_t& returned);

 private:
  struct State {
    std::mutex mutex;
    std::vector<HubFaultSpec> faults;
    std::vector<int> failed;  // per fault
  };
  std::shared_ptr<State> state_;  // shared by the copies a backend keeps
};

}  // namespace sim
