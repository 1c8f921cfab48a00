/*
 * Chooses the clock each call runs on and implements the real and virtual clocks. current() tries
 * the calling thread's clock, then the process's, then the program's (in a library inside a
 * publishing program), and last the real clock. The scoped installers swap a pointer in and
 * restore the one they displaced, so nested scopes must end in reverse order. When the program
 * publishes, a library's thread clocks are stored in the program's copy, which hands them back
 * through qrt_clock_installed.
 */
#include "platform/clock/clock.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

// Exported only from programs that publish their slots (see
// platform/backend_slot.h): a library's copy of this layer then follows the
// clock the program installed, so a virtual clock holds in the component too.
extern "C" platform::clock::Clock* qrt_clock_installed();
// Also exported: a library's thread clock is kept in the program's copy, so
// that every copy in the process (the component's too) sees it.
extern "C" platform::clock::Clock* qrt_clock_thread_exchange(platform::clock::Clock* clock);

namespace platform::clock {
namespace {

RealClock& real_clock() {
  static RealClock clock;
  return clock;
}

// Atomic so a ScopedClock can swap it while other threads call current().
std::atomic<Clock*>& installed() {
  static std::atomic<Clock*> clock{nullptr};
  return clock;
}

Clock*& thread_installed() {
  thread_local Clock* clock = nullptr;
  return clock;
}

// The thread's clock, else the process's; null for the real one.
Clock* installed_here() {
  if (Clock* clock = thread_installed())
    return clock;
  return installed().load();
}

uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

using ProgramLookup = Clock* (*)();

// The program's lookup when it publishes one and this copy is not the program's own.
ProgramLookup program_lookup() {
  // dlsym finds the first definition in the process; if that is this copy's own, calling it would
  // only loop back here, so it becomes null.
  static const ProgramLookup lookup = [] {
    auto found = reinterpret_cast<ProgramLookup>(dlsym(RTLD_DEFAULT, "qrt_clock_installed"));
    return found == &qrt_clock_installed ? nullptr : found;
  }();
  return lookup;
}

using ProgramThreadExchange = Clock* (*)(Clock*);

Clock* exchange_thread_clock(Clock* clock) {
  static const ProgramThreadExchange program = [] {
    auto found =
        reinterpret_cast<ProgramThreadExchange>(dlsym(RTLD_DEFAULT, "qrt_clock_thread_exchange"));
    return found == &qrt_clock_thread_exchange ? nullptr : found;
  }();
  // Returns the displaced clock so ScopedThreadClock can restore it.
  return program ? program(clock) : std::exchange(thread_installed(), clock);
}

}  // namespace

Clock& current() {
  if (Clock* clock = installed_here())
    return *clock;
  if (const ProgramLookup lookup = program_lookup())
    if (Clock* clock = lookup())
      return *clock;
  return real_clock();
}

void RealClock::sleep_ms(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t RealClock::monotonic_ns() {
  return steady_ns();
}

LocalTime RealClock::local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_year counts from 1900 and tm_mon from 0; tm_gmtoff is seconds east of UTC, so 7200 gives
  // 120 minutes.
  return {parts.tm_year + 1900,
          parts.tm_mon + 1,
          parts.tm_mday,
          parts.tm_hour,
          parts.tm_min,
          parts.tm_sec,
          static_cast<int>(now.tv_nsec / 1'000'000),
          static_cast<int>(parts.tm_gmtoff / 60)};
}

int64_t RealClock::performance_counter() {
  return static_cast<int64_t>(steady_ns());
}

void VirtualClock::sleep_ms(uint32_t milliseconds) {
  SleepHook hook;
  {
    std::lock_guard lock(mutex_);
    // Widened before multiplying, since 5000 ms is 5e9 ns, which is past 32 bits.
    now_ns_ += uint64_t{milliseconds} * 1'000'000;
    slept_ms_ += milliseconds;
    ++sleep_calls_;
    hook = hook_;
  }
  // Called after the lock is released, so a hook may use this clock without deadlock.
  if (hook)
    hook(milliseconds);
}

uint64_t VirtualClock::monotonic_ns() {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

LocalTime VirtualClock::local_time() {
  std::lock_guard lock(mutex_);
  // Days and months are left alone: tests run for far less than a day.
  uint64_t ms = (now_ns_ - local_base_ns_) / 1'000'000;
  // Example: a base of 12:00:00.000 and 90,500 ms elapsed gives 12:01:30.500; past 23:59 the hour
  // wraps to 0.
  LocalTime t = local_base_;
  uint64_t total_ms = uint64_t(t.millisecond) + ms;
  t.millisecond = static_cast<int>(total_ms % 1000);
  uint64_t total_s = uint64_t(t.second) + total_ms / 1000;
  t.second = static_cast<int>(total_s % 60);
  uint64_t total_min = uint64_t(t.minute) + total_s / 60;
  t.minute = static_cast<int>(total_min % 60);
  t.hour = static_cast<int>((uint64_t(t.hour) + total_min / 60) % 24);
  return t;
}

int64_t VirtualClock::performance_counter() {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(now_ns_);
}

void VirtualClock::start_at(const VirtualClock& other) {
  // Returning here keeps scoped_lock from locking one mutex twice.
  if (&other == this)
    return;
  std::scoped_lock lock(mutex_, other.mutex_);
  // Sleep totals are not copied, so this clock counts only its own sleeps.
  now_ns_ = other.now_ns_;
  local_base_ns_ = other.local_base_ns_;
  local_base_ = other.local_base_;
  hook_ = other.hook_;
}

void VirtualClock::advance_ms(uint64_t milliseconds) {
  std::lock_guard lock(mutex_);
  // Counts no sleep and calls no hook.
  now_ns_ += milliseconds * 1'000'000;
}

void VirtualClock::set_local_time(const LocalTime& start) {
  std::lock_guard lock(mutex_);
  local_base_ = start;
  // local_time() counts from this instant.
  local_base_ns_ = now_ns_;
}

void VirtualClock::set_sleep_hook(SleepHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

uint64_t VirtualClock::slept_ms() const {
  std::lock_guard lock(mutex_);
  return slept_ms_;
}

uint64_t VirtualClock::sleep_calls() const {
  std::lock_guard lock(mutex_);
  return sleep_calls_;
}

ScopedClock::ScopedClock(Clock& clock) : previous_(installed().exchange(&clock)) {}
ScopedClock::~ScopedClock() {
  installed().store(previous_);
}

ScopedThreadClock::ScopedThreadClock(Clock& clock) : previous_(exchange_thread_clock(&clock)) {}
ScopedThreadClock::~ScopedThreadClock() {
  exchange_thread_clock(previous_);
}

ThreadVirtualTime::ThreadVirtualTime() {
  // On any clock that is not virtual, both members stay empty.
  auto* shared = dynamic_cast<VirtualClock*>(&current());
  if (shared == nullptr)
    return;
  clock_.emplace().start_at(*shared);
  // scope_ is declared after clock_, so it is destroyed first and uninstalls the thread clock
  // before that clock goes away.
  scope_.emplace(*clock_);
}

}  // namespace platform::clock

platform::clock::Clock* qrt_clock_installed() {
  // Runs on the caller's thread, so a library gets that thread's clock from this copy.
  return platform::clock::installed_here();
}

platform::clock::Clock* qrt_clock_thread_exchange(platform::clock::Clock* clock) {
  return std::exchange(platform::clock::thread_installed(), clock);
}
