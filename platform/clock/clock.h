#pragma once
// Time for everything above the platform: sleeping, monotonic time, local
// time and the performance counter. Tests install a VirtualClock, whose
// sleeps return at once and move its time forward.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace platform::clock {

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int utc_offset_minutes = 0;  // the zone: local time minus UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep_ms(uint32_t milliseconds) = 0;
  virtual uint64_t monotonic_ns() = 0;
  virtual LocalTime local_time() = 0;
  virtual int64_t performance_counter() = 0;
  virtual int64_t performance_frequency() = 0;
};

// The clock in force: the calling thread's own if a ScopedThreadClock
// installed one, else the real one unless a ScopedClock installed another.
Clock& current();

inline void sleep_ms(uint32_t milliseconds) {
  current().sleep_ms(milliseconds);
}
inline uint64_t monotonic_ms() {
  return current().monotonic_ns() / 1'000'000;
}

class RealClock final : public Clock {
 public:
  void sleep_ms(uint32_t milliseconds) override;
  uint64_t monotonic_ns() override;
  LocalTime local_time() override;
  int64_t performance_counter() override;
  int64_t performance_frequency() override { return 1'000'000'000; }
};

class VirtualClock final : public Clock {
 public:
  // Called after every sleep, with the milliseconds slept; lets a simulator
  // move on with the passing time.
  using SleepHook = std::function<void(uint32_t)>;

  void sleep_ms(uint32_t milliseconds) override;
  uint64_t monotonic_ns() override;
  LocalTime local_time() override;
  int64_t performance_counter() override;
  int64_t performance_frequency() override { return 1'000'000'000; }

  // The same instant, local time and sleep hook as `other`, from here on
  // moving apart.
  void start_at(const VirtualClock& other);
  void advance_ms(uint64_t milliseconds);
  void set_local_time(const LocalTime& start);  // local time at the current instant
  void set_sleep_hook(SleepHook hook);
  uint64_t slept_ms() const;
  uint64_t sleep_calls() const;

 private:
  mutable std::mutex mutex_;
  uint64_t now_ns_ = 1'000'000'000;
  uint64_t local_base_ns_ = 1'000'000'000;
  LocalTime local_base_{2026, 1, 1, 12, 0, 0, 0};
  uint64_t slept_ms_ = 0;
  uint64_t sleep_calls_ = 0;
  SleepHook hook_;
};

// Installs a clock for the life of the scope (tests, benchmarks, simulation).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Installs a clock for the calling thread alone, in force over the
// process's, for the life of the scope.
class ScopedThreadClock {
 public:
  explicit ScopedThreadClock(Clock& clock);
  ~ScopedThreadClock();
  ScopedThreadClock(const ScopedThreadClock&) = delete;
  ScopedThreadClock& operator=(const ScopedThreadClock&) = delete;

 private:
  Clock* previous_;
};

// On a virtual clock, gives the calling thread virtual time of its own from
// the current instant for the life of the scope: work run side by side on
// threads then each sees only its own waits pass, as on the real clock. On
// the real clock it changes nothing.
class ThreadVirtualTime {
 public:
  ThreadVirtualTime();
  ThreadVirtualTime(const ThreadVirtualTime&) = delete;
  ThreadVirtualTime& operator=(const ThreadVirtualTime&) = delete;

 private:
  std::optional<VirtualClock> clock_;
  std::optional<ScopedThreadClock> scope_;
};

}  // namespace platform::clock
