#pragma once
// What kestrel-cli does with Ctrl-C and termination requests while an update
// writes the flash. From the erase to the end of the verify a request is
// held: the user is told once that the update cannot be interrupted safely
// and about when it ends; the update finishes, and the program then exits
// as interrupted (128 + the signal's number). A second request within
// kStopWindowMs of the one before stops at once, after saying in what state
// the flash is left. Times are the clock's milliseconds, given by the caller.

#include <atomic>
#include <cstdint>
#include <string>

#include "usbflash/firmware_download.h"

namespace app::cli {

class UpdateInterrupts {
 public:
  static constexpr uint64_t kStopWindowMs = 3000;
  // For the estimate before anything was measured: a whole update on a real
  // controller.
  static constexpr uint64_t kNominalUpdateMs = 60'000;

  enum class Action { kAnnounce, kHold, kStopNow };

  // From the update: where it is, and the share of the whole job done.
  void progress(usbflash::DownloadPhase phase, int percent, uint64_t now_ms);
  // From the thread that receives the requests.
  Action on_request(int signal, uint64_t now_ms);

  // "the update cannot be interrupted safely; it ends in about N s".
  std::string announcement(uint64_t now_ms) const;
  // What stopping now leaves in the flash.
  std::string flash_state() const;
  // The first request's signal; 0 when none came.
  int held_signal() const { return signal_.load(); }
  static int exit_status(int signal) { return 128 + signal; }

 private:
  std::atomic<usbflash::DownloadPhase> phase_{usbflash::DownloadPhase::kErase};
  std::atomic<int> percent_{0};
  std::atomic<uint64_t> start_ms_{0};
  std::atomic<bool> started_{false};
  std::atomic<int> signal_{0};
  uint64_t last_request_ms_ = 0;  // only the receiving thread uses it
};

}  // namespace app::cli
