/*
 * Reads what the component reports through IOspreyStatus. status_of queries that interface from
 * any component object; last_outcome copies the last outcome's kind, text and failed request into
 * a ComponentOutcome, and base_flash_type asks for the flash type of an ID. Both functions release
 * the interface they obtained before returning, and both fall back to a default when the object
 * lacks it.
 */
#include "tools/osprey/component_outcome.h"

#include <algorithm>
#include <cstring>

#include "tools/osprey/json_output.h"

namespace osprey::tool {

namespace {

// The status interface of `object`, or null; released by the caller.
IOspreyStatus* status_of(IUnknown& object) {
  IOspreyStatus* status = nullptr;
  if (FAILED(object.QueryInterface(IID_IOspreyStatus, reinterpret_cast<void**>(&status))))
    return nullptr;
  return status;
}

std::optional<FailedCommand> failed_command(const OspreyOutcome& last) {
  if (last.commandLength == 0)
    return std::nullopt;
  // Each length is clamped to its array, so a reported length larger than the buffer never reads
  // past it; status and sense stay empty unless requestDone is 1.
  FailedCommand command{
      hex_text(last.command, std::min<size_t>(last.commandLength, sizeof last.command)), "", ""};
  if (last.requestDone == 1) {
    command.scsi_status = hex_text(&last.scsiStatus, 1);
    command.sense = hex_text(last.sense, std::min<size_t>(last.senseLength, sizeof last.sense));
  }
  return command;
}

}  // namespace

ComponentOutcome last_outcome(IUnknown& object, const char* method, int32_t result) {
  // The fallback, e.g. "ReadFlashID answered 0" as a device error, stays when there is no status
  // interface or GetLastOutcome does not answer 1.
  ComponentOutcome outcome{OSPREY_OUTCOME_DEVICE_ERROR,
                           std::string(method) + " answered " + std::to_string(result),
                           std::nullopt};
  IOspreyStatus* status = status_of(object);
  if (status == nullptr)
    return outcome;
  OspreyOutcome last{};
  if (status->GetLastOutcome(&last) == 1) {
    outcome.kind = last.kind;
    // strnlen bounds the read because the text need not be terminated; an empty text keeps the
    // fallback while kind and command are still taken.
    const size_t length = strnlen(last.text, sizeof last.text);
    if (length != 0)
      outcome.text.assign(last.text, length);
    outcome.command = failed_command(last);
  }
  status->Release();
  return outcome;
}

WORD base_flash_type(IUnknown& object, const BYTE* id, size_t length) {
  IOspreyStatus* status = status_of(object);
  if (status == nullptr)
    return 0;
  WORD type = 0;
  // Any answer other than 1 leaves the type at 0, the same as having no status interface.
  if (status->GetBaseFlashType(id, static_cast<DWORD>(length), &type) != 1)
    type = 0;
  status->Release();
  return type;
}

}  // namespace osprey::tool
