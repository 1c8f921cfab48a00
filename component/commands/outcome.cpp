/*
 * Builds the Outcome values that steps and methods report. request_failed reads the thread's
 * failed request, names its command and failure, and maps its error to a kind. StepFailure clears
 * that request when a step starts, remembers where the step is, and keeps only the first reason
 * the step gives itself.
 */
#include "component/commands/outcome.h"

#include <cerrno>

#include "component/commands/request_texts.h"

namespace osprey::commands {
namespace {

// A request that got an answer but still failed is a device error; without an answer, the errno
// tells a removed device or an interrupt from other errors.
OutcomeKind kind_of(const platform::scsi::Result& result) {
  if (result.request_ok)
    return OutcomeKind::kDeviceError;
  switch (result.last_error) {
    case ENODEV:
    case ENXIO:
      return OutcomeKind::kRemoved;
    case EINTR:
      return OutcomeKind::kInterrupted;
    default:
      return OutcomeKind::kDeviceError;
  }
}

}  // namespace

Outcome succeeded() {
  return {};
}

Outcome refused(std::string_view step, std::string_view why) {
  return {OutcomeKind::kRefused, std::string(step) + " refused: " + std::string(why), {}};
}

Outcome verify_failed(std::string_view step, std::string_view why) {
  return {OutcomeKind::kVerifyFailed, std::string(step) + ": " + std::string(why), {}};
}

Outcome request_failed(std::string_view step, std::string_view where) {
  const std::optional<FailedRequest>& request = failed_request();
  std::string text(step);
  if (!request) {
    text += where.empty() ? " failed" : " failed at " + std::string(where);
    return {OutcomeKind::kDeviceError, text, {}};
  }
  text += ": " + command_name(request->block);
  if (!where.empty())
    text += " of " + std::string(where);
  text += " failed: " + failure_text(request->result);
  return {kind_of(request->result), text, request};
}

StepFailure::StepFailure(const char* step) : step_(step) {
  clear_failed_request();
}

void StepFailure::fail(OutcomeKind kind, std::string why) {
  if (own_)
    return;
  // The text takes the refused or verify form, and then the caller's kind overwrites the one that
  // form set.
  own_ = kind == OutcomeKind::kRefused ? refused(step_, why) : verify_failed(step_, why);
  own_->kind = kind;
}

Outcome StepFailure::outcome(int32_t result) const {
  if (result == 1)
    return succeeded();
  // The step's own reason outranks the failed request, even when a request also failed.
  return own_ ? *own_ : request_failed(step_, where_);
}

}  // namespace osprey::commands
