/*
 * Keeps the last command outcome and the step counts behind one mutex. keep and keep_step store
 * them, and GetLastOutcome and GetStepCounts copy them out under the same mutex into the client's
 * structures.
 */
#include "component/frame/status_keeper.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "component/nand/flash_type.h"

namespace osprey::frame {
namespace {

// Cut to `room` bytes without splitting a UTF-8 sequence.
size_t fitting_length(const std::string& text, size_t room) {
  if (text.size() <= room)
    return text.size();
  size_t length = room;
  // Steps back over continuation bytes (10xxxxxx) so the cut falls before a lead byte. For
  // example, "aé" is 61 C3 A9; with room 2, text[2] is A9, so the length becomes 1.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  return length;
}

}  // namespace

int32_t StatusKeeper::GetLastOutcome(OspreyOutcome* outcome) {
  if (outcome == nullptr)
    return 0;
  std::lock_guard lock(mutex_);
  *outcome = OspreyOutcome{};
  outcome->kind = static_cast<DWORD>(last_.kind);
  if (last_.request) {
    const commands::FailedRequest& request = *last_.request;
    outcome->commandLength = request.block.length;
    // The whole command array is copied whatever commandLength says, while senseLength below is
    // first capped to the sense array.
    std::copy_n(request.block.bytes.begin(), sizeof outcome->command, outcome->command);
    outcome->requestDone = request.result.request_ok ? 1 : 0;
    outcome->scsiStatus = request.result.scsi_status;
    outcome->senseLength =
        std::min<BYTE>(request.result.sense_length, static_cast<BYTE>(sizeof outcome->sense));
    std::copy_n(request.result.sense.begin(), outcome->senseLength, outcome->sense);
    outcome->systemError = static_cast<DWORD>(request.result.last_error);
  }
  // The structure was zeroed and one byte is kept back, so the copied text always ends in a zero.
  std::memcpy(outcome->text, last_.text.data(),
              fitting_length(last_.text, sizeof outcome->text - 1));
  return 1;
}

int32_t StatusKeeper::GetStepCounts(OspreyStepCounts* counts) {
  if (counts == nullptr)
    return 0;
  std::lock_guard lock(mutex_);
  *counts = counts_;
  return 1;
}

int32_t StatusKeeper::GetBaseFlashType(const BYTE* id, DWORD length, WORD* type) {
  if (id == nullptr || type == nullptr)
    return 0;
  *type = nand::judge_base_flash_type(std::span(id, length));
  return 1;
}

int32_t StatusKeeper::keep(commands::Outcome outcome) {
  // The result is read before the outcome is moved away.
  const int32_t result = outcome.result();
  std::lock_guard lock(mutex_);
  last_ = std::move(outcome);
  return result;
}

int32_t StatusKeeper::keep_step(commands::Outcome outcome, const OspreyStepCounts& counts) {
  {
    // The counts are stored in their own scope, released before keep takes the mutex again.
    std::lock_guard lock(mutex_);
    counts_ = counts;
  }
  return keep(std::move(outcome));
}

}  // namespace osprey::frame
