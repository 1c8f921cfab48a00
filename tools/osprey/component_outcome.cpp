#include "tools/osprey/component_outcome.h"

#include <cstring>

namespace osprey::tool {

ComponentOutcome last_outcome(IUnknown& object, const std::string& fallback) {
  ComponentOutcome outcome{OSPREY_OUTCOME_DEVICE_ERROR, fallback};
  IOspreyStatus* status = nullptr;
  if (FAILED(object.QueryInterface(IID_IOspreyStatus, reinterpret_cast<void**>(&status))) ||
      status == nullptr)
    return outcome;
  OspreyOutcome last{};
  if (status->GetLastOutcome(&last) == 1) {
    outcome.kind = last.kind;
    const size_t length = strnlen(last.text, sizeof last.text);
    if (length != 0)
      outcome.text.assign(last.text, length);
  }
  status->Release();
  return outcome;
}

}  // namespace osprey::tool
