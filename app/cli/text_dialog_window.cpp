/*
 * Shows a dialog whose controls live in memory on a console. The base class keeps each control's
 * state, and these overrides echo the progress bar and message boxes as text. run_events has no
 * event loop: it runs the session once and returns.
 */
#include "app/cli/text_dialog_window.h"

#include <string>

#include "app/kestrel_ids.h"
#include "platform/trace/trace.h"

namespace app::cli {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

TextDialogWindow::TextDialogWindow(std::FILE* out, std::FILE* err, bool out_is_terminal)
    : out_(out), err_(err), terminal_(out_is_terminal) {}

void TextDialogWindow::run_events(ui::DialogHandler&) {
  if (session_)
    session_();
}

void TextDialogWindow::set_progress_pos(int id, int position) {
  // The base class records the position first, so the control's state is kept even when nothing is
  // drawn.
  MemoryDialogWindow::set_progress_pos(id, position);
  if (!show_progress_ || id != IDC_PROGRESS)
    return;
  const Control& bar = control(id);
  int span = bar.range_upper - bar.range_lower;
  // The position is mapped into the bar's range: a range of 0 to 200 at position 50 gives 25%. An
  // empty or reversed range gives 0.
  int percent = span > 0 ? (position - bar.range_lower) * 100 / span : 0;
  percent = std::clamp(percent, 0, 100);
  if (!terminal_) {
    std::fprintf(out_, "progress %d/%d (%d%%)\n", position, bar.range_upper, percent);
    std::fflush(out_);
    return;
  }
  int filled = percent * kBarWidth / 100;
  std::fprintf(out_, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, ' ').c_str(), percent);
  std::fflush(out_);
  bar_open_ = true;
}

void TextDialogWindow::finish_progress_line() {
  if (bar_open_) {
    std::fputc('\n', out_);
    bar_open_ = false;
  }
}

void TextDialogWindow::message_box(std::wstring_view text, std::wstring_view caption) {
  MemoryDialogWindow::message_box(text, caption);
  // An open bar line is ended first, so the message starts on its own line.
  finish_progress_line();
  std::string line = platform::trace::narrow(text);
  if (messages_on_output_) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  } else {
    // On standard error the caption comes before the text, in place of a program name.
    std::fprintf(err_, "%s: %s\n", platform::trace::narrow(caption).c_str(), line.c_str());
  }
}

}  // namespace app::cli
