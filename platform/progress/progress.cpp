/*
 * Routes progress reports from the work to the observer held in a process-wide slot. report() and
 * StepCount send each report to the slot's current observer, and set_observer() swaps it. The
 * exported C function hands out this copy's installed observer through a pointer.
 */
#include "platform/progress/progress.h"

#include "platform/backend_slot.h"

// See backend_slot.h; exported only from programs that publish their slots.
extern "C" void qrt_progress_installed_backend(
    std::shared_ptr<platform::progress::Observer>* installed);

namespace platform::progress {
namespace {

class Nobody final : public Observer {
 public:
  // Drops every report; it is the starting observer, so reports go nowhere until one is installed.
  void report(const char*, const char*, uint64_t, uint64_t) override {}
};

BackendSlot<Observer>& slot() {
  // As a function-local static, the slot is built once, on first use, even when that first use
  // comes from several threads.
  static BackendSlot<Observer> slot(std::make_shared<Nobody>(), "qrt_progress_installed_backend",
                                    &qrt_progress_installed_backend);
  return slot;
}

}  // namespace

void report(const char* step, const char* unit, uint64_t done, uint64_t total) {
  slot().current()->report(step, unit, done, total);
}

StepCount::StepCount(const char* step, const char* unit, uint64_t total)
    : step_(step), unit_(unit), total_(total) {
  // Reports 0 done right away, so the observer learns about the step before its first unit
  // finishes.
  report(step_, unit_, 0, total_);
}

std::shared_ptr<Observer> set_observer(std::shared_ptr<Observer> observer) {
  return slot().exchange(std::move(observer));
}

}  // namespace platform::progress

void qrt_progress_installed_backend(std::shared_ptr<platform::progress::Observer>* installed) {
  *installed = platform::progress::slot().installed();
}
