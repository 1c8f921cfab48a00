#pragma once
// What the component says through IOspreyStatus: the kind and the text of
// an object's last outcome, and what it makes of a flash ID.

#include <optional>
#include <string>

#include "osprey.h"

namespace osprey::tool {

// The request that failed, in upper-case hex.
struct FailedCommand {
  std::string bytes;        // the command block
  std::string scsi_status;  // empty when the system could not carry it out
  std::string sense;        // empty when the device gave none
};

struct ComponentOutcome {
  DWORD kind = OSPREY_OUTCOME_OK;
  std::string text;
  std::optional<FailedCommand> command;

  bool refused() const { return kind == OSPREY_OUTCOME_REFUSED; }
};

// "METHOD answered RESULT" stands as the text when the object keeps none
// (a library without the status interface).
ComponentOutcome last_outcome(IUnknown& object, const char* method, int32_t result);

// The base flash type the component judges from a flash ID; 0 when the
// library has no status interface.
WORD base_flash_type(IUnknown& object, const BYTE* id, size_t length);

}  // namespace osprey::tool
