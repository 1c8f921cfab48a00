// scenario.json as any bytes: the bounded JSON parse, the checked scenario
// reader, and the machine built from what the reader accepts.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/json/checked_reader.h"
#include "sim/machine/machine.h"
#include "sim/machine/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::Scenario scenario;
  try {
    scenario = sim::scenario_from_json(common::json::parse_json_bounded(text));
  } catch (const common::json::JsonError&) {
    return 0;  // refused with the bad key named: any other exception is a finding
  }
  // What was accepted is written back as it was read.
  const nlohmann::json written = sim::scenario_to_json(scenario);
  if (sim::scenario_to_json(sim::scenario_from_json(written)) != written)
    std::abort();
  try {
    (void)sim::Machine::in_memory(scenario);
  } catch (const std::runtime_error&) {
    // A tree that cannot be built (a port twice, an unknown model) is refused.
  }
  return 0;
}
