/*
 * Holds the state shared by the update's thread, which reports phase and percent, and the
 * signal-receiving thread, which asks what to do with each request. Values both threads touch are
 * atomics; last_request_ms_ is used only by the receiving thread.
 */
#include "app/cli/update_interrupts.h"

namespace app::cli {

void UpdateInterrupts::progress(usbflash::DownloadPhase phase, int percent, uint64_t now_ms) {
  // The exchange lets only the first progress call set the start time.
  if (!started_.exchange(true))
    start_ms_ = now_ms;
  phase_ = phase;
  percent_ = percent;
}

UpdateInterrupts::Action UpdateInterrupts::on_request(int signal, uint64_t now_ms) {
  int none = 0;
  // The first request claims signal_ atomically and is announced; signal_ then keeps that first
  // signal for held_signal().
  if (signal_.compare_exchange_strong(none, signal)) {
    last_request_ms_ = now_ms;
    return Action::kAnnounce;
  }
  // The window counts from the previous request, not the first. Requests at 0, 5000 and 6500 ms
  // are announced, held, then stopped.
  const bool soon = now_ms - last_request_ms_ < kStopWindowMs;
  last_request_ms_ = now_ms;
  return soon ? Action::kStopNow : Action::kHold;
}

std::string UpdateInterrupts::announcement(uint64_t now_ms) const {
  const uint64_t percent = static_cast<uint64_t>(percent_.load());
  const uint64_t elapsed = now_ms - start_ms_.load();
  // The rest takes as long as what was done so far, in proportion.
  uint64_t remaining_ms = kNominalUpdateMs;
  // With 25% done after 20 s, the estimate is 20000 * 75 / 25 = 60000 ms. With nothing measured
  // yet it is kNominalUpdateMs.
  if (percent >= 100)
    remaining_ms = 0;
  else if (percent > 0)
    remaining_ms = elapsed * (100 - percent) / percent;
  // Rounded up to whole seconds and never below 1 s.
  const uint64_t seconds = remaining_ms == 0 ? 1 : (remaining_ms + 999) / 1000;
  return "the update cannot be interrupted safely; it ends in about " + std::to_string(seconds) +
         " s (press Ctrl+C again within 3 s to stop it at once)";
}

std::string UpdateInterrupts::flash_state() const {
  switch (phase_.load()) {
    case usbflash::DownloadPhase::kErase:
      return "the flash was being erased: the controller has no working firmware";
    case usbflash::DownloadPhase::kBlankCheck:
      return "the flash is erased: the controller has no working firmware";
    case usbflash::DownloadPhase::kProgram:
      return "the flash is programmed only in part: the controller has no working firmware";
    case usbflash::DownloadPhase::kReadBack:
      return "the flash is programmed but its verify did not end: the firmware is not known to "
             "be whole";
  }
  // Any other phase gives an empty text.
  return {};
}

}  // namespace app::cli
