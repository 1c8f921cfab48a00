#pragma once
// What the component says of an object's last method, through
// IOspreyStatus: the kind and the text of its outcome.

#include <string>

#include "osprey.h"

namespace osprey::tool {

struct ComponentOutcome {
  DWORD kind = OSPREY_OUTCOME_OK;
  std::string text;

  bool refused() const { return kind == OSPREY_OUTCOME_REFUSED; }
};

// `fallback` stands as the text when the object keeps none (a library
// without the status interface).
ComponentOutcome last_outcome(IUnknown& object, const std::string& fallback);

}  // namespace osprey::tool
