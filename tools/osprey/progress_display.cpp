/*
 * Draws progress for the tool's long steps and routes the platform's progress reports to it.
 * ProgressDisplay keeps one step's counts and start time: start resets them and draws at once,
 * update stores new counts and draws, and finish writes the end state and, on a terminal, ends the
 * line. draw decides by style whether to write now, and line builds the text. ScopedProgress
 * installs an Observer as the platform's progress observer for its lifetime; the Observer starts a
 * fresh display step whenever the reported step name changes, under a mutex so concurrent reports
 * do not interleave.
 */
#include "tools/osprey/progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "platform/clock/clock.h"

namespace osprey::tool {
namespace {

constexpr uint64_t kBarWidth = 30;
constexpr uint64_t kRedrawMs = 100;
constexpr uint64_t kLineEveryMs = 30'000;

// Rounds to the nearest second, then formats as M:SS, or H:MM:SS from an hour on: 3'599'600 ms
// rounds to 3600 s and prints 1:00:00, while 61'499 ms gives 61 s and prints 1:01.
std::string clock_text(uint64_t milliseconds) {
  const uint64_t s = (milliseconds + 500) / 1000;
  char text[40];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60,
                  s % 60);
  else
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
  return text;
}

}  // namespace

ProgressDisplay::Style ProgressDisplay::style_for_stderr(bool json) {
  if (json)
    return Style::kSilent;
  // Any isatty answer other than 1, an error included, falls back to plain lines.
  return ::isatty(STDERR_FILENO) == 1 ? Style::kTerminal : Style::kLines;
}

void ProgressDisplay::write_to_stderr(std::string_view text) {
  std::fflush(stdout);  // what the command printed before stays before, in a log too
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

ProgressDisplay::ProgressDisplay(Style style, Sink sink) : style_(style), sink_(std::move(sink)) {}

void ProgressDisplay::start(std::string step, std::string unit, uint64_t total) {
  // Any step still open is closed first, so its last state and line end are written before the new
  // step's first line.
  finish();
  step_ = std::move(step);
  unit_ = std::move(unit);
  done_ = 0;
  total_ = total;
  started_ms_ = platform::clock::monotonic_ms();
  drawn_ = false;
  drawn_done_ = 0;
  drawn_width_ = 0;
  open_ = true;
  draw(true);
}

void ProgressDisplay::update(uint64_t done, uint64_t total) {
  if (!open_)
    return;
  done_ = done;
  total_ = total;
  // A step that reaches its total is drawn regardless of throttling, so the final count is not
  // skipped.
  draw(done >= total);
}

void ProgressDisplay::finish() {
  if (!open_)
    return;
  if (style_ == Style::kTerminal) {
    draw(true);
    sink_("\n");
  } else if (done_ != drawn_done_) {
    draw(true);
  }
  open_ = false;
}

std::string ProgressDisplay::line() const {
  // done_ may run past total_, so the larger is used and the percentage cannot pass 100. A zero
  // total reads as complete. The ETA scales elapsed time by remaining over done: 20 s for 25 of
  // 100 units gives 20 s × 75 / 25 = 60 s.
  const uint64_t total = std::max(total_, done_);
  const uint64_t percent = total == 0 ? 100 : done_ * 100 / total;
  const uint64_t elapsed = platform::clock::monotonic_ms() - started_ms_;
  std::string time;
  if (done_ >= total)
    time = "in " + clock_text(elapsed);
  else if (done_ == 0)
    time = "ETA --:--";
  else
    time = "ETA " + clock_text(elapsed * (total - done_) / done_);
  char counts[96];
  std::snprintf(counts, sizeof counts, "%" PRIu64 "/%" PRIu64 " %s", done_, total, unit_.c_str());
  char text[256];
  if (style_ == Style::kTerminal) {
    // Bar cells are proportional to the count: 15 of 40 units fill 15 × 30 / 40 = 11 of the 30
    // cells.
    const uint64_t filled = total == 0 ? kBarWidth : done_ * kBarWidth / total;
    std::snprintf(text, sizeof text, "%s [%s%s] %s %3" PRIu64 "%%  %s", step_.c_str(),
                  std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                  counts, percent, time.c_str());
  } else {
    std::snprintf(text, sizeof text, "%s: %s (%" PRIu64 "%%), %s", step_.c_str(), counts, percent,
                  time.c_str());
  }
  return text;
}

void ProgressDisplay::draw(bool forced) {
  if (style_ == Style::kSilent)
    return;
  const uint64_t now = platform::clock::monotonic_ms();
  // Which tenth of the total a count falls in, 0 to 10; a zero total counts as finished.
  const auto tenth = [this](uint64_t done) { return total_ == 0 ? 10 : done * 10 / total_; };
  if (style_ == Style::kTerminal) {
    // On a terminal, redraws are limited to one per 100 ms unless forced.
    if (!forced && drawn_ && now - drawn_ms_ < kRedrawMs)
      return;
    std::string text = line();
    const size_t width = text.size();
    if (width < drawn_width_)
      text.append(drawn_width_ - width, ' ');  // wipe what a longer line left
    sink_("\r" + text);
    drawn_width_ = width;
  } else {
    // A line is written on the first draw, when the count enters a new tenth, or after 30 s if the
    // count moved; with a total of 200, going from 39 to 40 crosses from tenth 1 to tenth 2.
    const bool next_tenth = !drawn_ || tenth(done_) > tenth(drawn_done_);
    const bool due = now - drawn_ms_ >= kLineEveryMs && done_ != drawn_done_;
    if (!forced && !next_tenth && !due)
      return;
    sink_(line() + "\n");
  }
  // These feed the next draw's throttling and tenth checks and finish's duplicate check.
  drawn_ = true;
  drawn_ms_ = now;
  drawn_done_ = done_;
}

class ScopedProgress::Observer final : public platform::progress::Observer {
 public:
  Observer(ProgressDisplay::Style style, ProgressDisplay::Sink sink)
      : display_(style, std::move(sink)) {}

  void report(const char* step, const char* unit, uint64_t done, uint64_t total) override {
    std::lock_guard lock(mutex_);
    // A new step name, or the first report after finish, restarts the display's count and clock.
    if (!running_ || step_ != step) {
      step_ = step;
      running_ = true;
      display_.start(step, unit, total);
    }
    display_.update(done, total);
  }

  void finish() {
    std::lock_guard lock(mutex_);
    display_.finish();
    running_ = false;
  }

 private:
  std::mutex mutex_;
  ProgressDisplay display_;
  std::string step_;
  bool running_ = false;
};

ScopedProgress::ScopedProgress(ProgressDisplay::Style style, ProgressDisplay::Sink sink)
    : observer_(std::make_shared<Observer>(style, std::move(sink))),
      previous_(platform::progress::set_observer(observer_)) {}

// The previous observer goes back first, so later reports reach it rather than this display while
// it ends its line.
ScopedProgress::~ScopedProgress() {
  platform::progress::set_observer(std::move(previous_));
  observer_->finish();
}

void ScopedProgress::finish() {
  observer_->finish();
}

}  // namespace osprey::tool
