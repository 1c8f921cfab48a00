#pragma once
// Progress of long work (a scan, a sort, a search) for whoever shows it:
// the step, its unit, how many units are done of how many. The work reports
// as it goes; a program installs an observer (the command-line tool's
// progress display). Without one, reports go nowhere.
//
// A library's copy of this layer reports to the program's observer when the
// program publishes its slots (qrt_publish_backends() in CMake), as the
// component does inside the tool.

#include <cstdint>
#include <memory>

#include "platform/scoped_backend.h"

namespace platform::progress {

class Observer {
 public:
  virtual ~Observer() = default;
  // Called on the thread doing the work. A new `step` starts its count
  // again; `total` is the best estimate there is and may be passed.
  virtual void report(const char* step, const char* unit, uint64_t done, uint64_t total) = 0;
};

void report(const char* step, const char* unit, uint64_t done, uint64_t total);

// Installs `observer` (null: none) and hands back the one it replaced.
std::shared_ptr<Observer> set_observer(std::shared_ptr<Observer> observer);

using ScopedObserver = ScopedBackend<Observer, &set_observer>;

// Counts the units of one step and reports each; reports 0 done at the start.
class StepCount {
 public:
  StepCount(const char* step, const char* unit, uint64_t total);
  void advance() { report(step_, unit_, ++done_, total_); }
  // A better estimate of the total.
  void set_total(uint64_t total) {
    total_ = total;
    report(step_, unit_, done_, total_);
  }
  uint64_t done() const { return done_; }
  uint64_t total() const { return total_; }

 private:
  const char* step_;
  const char* unit_;
  uint64_t done_ = 0;
  uint64_t total_;
};

}  // namespace platform::progress
