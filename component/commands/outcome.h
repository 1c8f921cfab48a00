#pragma once
// What a NAND step or a command method did: a kind, a short text in the
// component's own words, and the request that failed when one did. The
// frame turns it into the published 1 or 0 and keeps it for the status
// interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "component/commands/failed_request.h"
#include "osprey.h"

namespace osprey::commands {

enum class OutcomeKind : uint32_t {
  kOk = OSPREY_OUTCOME_OK,
  kRefused = OSPREY_OUTCOME_REFUSED,
  kDeviceError = OSPREY_OUTCOME_DEVICE_ERROR,
  kVerifyFailed = OSPREY_OUTCOME_VERIFY_FAILED,
  kRemoved = OSPREY_OUTCOME_REMOVED,
  kInterrupted = OSPREY_OUTCOME_INTERRUPTED,
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::kOk;
  std::string text;
  std::optional<FailedRequest> request;

  bool ok() const { return kind == OutcomeKind::kOk; }
  int32_t result() const { return ok() ? 1 : 0; }
};

Outcome succeeded();
// "scan refused: no block map"
Outcome refused(std::string_view step, std::string_view why);
// "sorting: only 3 good SLC blocks"
Outcome verify_failed(std::string_view step, std::string_view why);
// The thread's failed request as the cause: "scan: block status read of
// chip 1 failed: MEDIUM ERROR 03/11/00"; removed when the device is gone.
Outcome request_failed(std::string_view step, std::string_view where = {});

// What a step that sends many requests keeps while it runs: where it is,
// and a reason of its own when it fails for one. Clears the thread's
// failed request, so only this step's requests are blamed.
class StepFailure {
 public:
  explicit StepFailure(const char* step);

  void at(std::string where) { where_ = std::move(where); }
  // The first reason stands: later ones follow from it.
  void fail(OutcomeKind kind, std::string why);
  // Success for 1; else the step's own reason, or the failed request.
  Outcome outcome(int32_t result) const;

 private:
  const char* step_;
  std::string where_;
  std::optional<Outcome> own_;
};

}  // namespace osprey::commands
