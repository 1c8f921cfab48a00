/*
 * Writes progress, result lines, errors and JSON objects in one of three styles. It remembers the
 * last phase and percent, so repeated progress is dropped, and it ends an open terminal bar with a
 * newline before any other line.
 */
#include "app/cli/report.h"

#include <algorithm>

namespace app::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr int kLineStep = 10;
constexpr const char* kProgram = "kestrel-cli";

}  // namespace

Report::Report(std::FILE* out, std::FILE* err, Style style) : out_(out), err_(err), style_(style) {}

void Report::progress(std::string_view phase, int percent) {
  // Out-of-range values are clamped first, so 120 shows as 100.
  percent = std::clamp(percent, 0, 100);
  const bool new_phase = phase != phase_;
  if (!new_phase && percent == percent_)
    return;
  // Plain lines appear on a new phase or when the tens digit changes: 37 then 42 prints a line,
  // while 41 then 49 does not.
  const bool line_due = new_phase || percent / kLineStep != percent_ / kLineStep;
  phase_ = phase;
  percent_ = percent;
  switch (style_) {
    case Style::kJson:
      json({{"event", "progress"}, {"phase", phase_}, {"percent", percent}});
      return;
    case Style::kLines:
      if (line_due) {
        std::fprintf(out_, "%3d%% %s\n", percent, phase_.c_str());
        std::fflush(out_);
      }
      return;
    case Style::kTerminal: {
      // For example, 37% fills 14 of the 40 cells.
      int filled = percent * kBarWidth / 100;
      // The line is cleared to its end: a shorter phase name leaves nothing behind.
      std::fprintf(out_, "\r[%s%s] %3d%% %s\x1b[K", std::string(filled, '#').c_str(),
                   std::string(kBarWidth - filled, ' ').c_str(), percent, phase_.c_str());
      std::fflush(out_);
      bar_open_ = true;
      return;
    }
  }
}

void Report::end_bar() {
  if (bar_open_) {
    std::fputc('\n', out_);
    bar_open_ = false;
  }
}

void Report::line(const std::string& text) {
  if (style_ == Style::kJson)
    return;
  end_bar();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void Report::error(const std::string& text) {
  end_bar();
  // Standard output is flushed before the error is written, so the two streams stay in order when
  // they share a terminal.
  std::fflush(out_);
  std::fprintf(err_, "%s: %s\n", kProgram, text.c_str());
}

void Report::json(const nlohmann::json& object) {
  // The dump is compact, and invalid UTF-8 is replaced instead of throwing.
  std::fprintf(out_, "%s\n",
               object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(out_);
}

}  // namespace app::cli
