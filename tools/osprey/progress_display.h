#pragma once
// The progress of the tool's long commands on standard error: the step, a
// bar of the units done of the total, the percentage and the time left. On
// a terminal the line is redrawn in place; elsewhere (a log, a pipe) a plain
// line is written at every tenth of the work and at least every half
// minute; --json runs show nothing. Time comes from the clock seam.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/progress/progress.h"

namespace osprey::tool {

class ProgressDisplay {
 public:
  enum class Style { kTerminal, kLines, kSilent };
  using Sink = std::function<void(std::string_view)>;

  // Silent for --json, else by whether standard error is a terminal.
  static Style style_for_stderr(bool json);

  explicit ProgressDisplay(Style style, Sink sink = write_to_stderr);
  ~ProgressDisplay() { finish(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // A step of its own: the count and the time left start again.
  void start(std::string step, std::string unit, uint64_t total);
  void update(uint64_t done, uint64_t total);
  void update(uint64_t done) { update(done, total_); }
  // Shows where the step ended and ends the line, so that what follows
  // starts on a line of its own.
  void finish();

  static void write_to_stderr(std::string_view text);

 private:
  std::string line() const;
  void draw(bool forced);

  Style style_;
  Sink sink_;
  std::string step_, unit_;
  uint64_t done_ = 0, total_ = 0;
  uint64_t started_ms_ = 0, drawn_ms_ = 0;
  uint64_t drawn_done_ = 0;
  bool drawn_ = false;  // something of this step is on the screen or in the log
  size_t drawn_width_ = 0;
  bool open_ = false;  // a step is running
};

// Shows the reports of the work below (the component's scan, sort and
// search) on a display for the life of the scope.
class ScopedProgress {
 public:
  explicit ScopedProgress(ProgressDisplay::Style style,
                          ProgressDisplay::Sink sink = ProgressDisplay::write_to_stderr);
  ~ScopedProgress();
  ScopedProgress(const ScopedProgress&) = delete;
  ScopedProgress& operator=(const ScopedProgress&) = delete;

  // Ends the line before the command prints its results.
  void finish();

 private:
  class Observer;
  std::shared_ptr<Observer> observer_;
  std::shared_ptr<platform::progress::Observer> previous_;
};

}  // namespace osprey::tool
