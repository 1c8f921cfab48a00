#pragma once
// The dialog on a text console: controls live in memory, the progress bar
// is drawn on standard output (a bar on a terminal, plain lines otherwise),
// and a message box becomes a line of text.

#include <cstdio>
#include <functional>

#include "app/ui/memory_dialog_window.h"

namespace app::cli {

class TextDialogWindow final : public ui::MemoryDialogWindow {
 public:
  // `session` runs after the dialog's initialisation, while it is "open".
  using Session = std::function<void()>;

  TextDialogWindow(std::FILE* out, std::FILE* err, bool out_is_terminal);

  void set_session(Session session) { session_ = std::move(session); }
  // Message boxes go to standard output from now on; before, to standard
  // error, so that start-up notices do not mix with a command's output.
  void show_messages_on_output(bool on) { messages_on_output_ = on; }
  // Whether progress is drawn at all.
  void show_progress(bool on) { show_progress_ = on; }

  void set_progress_pos(int id, int position) override;
  void message_box(std::wstring_view text, std::wstring_view caption) override;

 protected:
  void run_events(ui::DialogHandler& handler) override;

 private:
  void finish_progress_line();

  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  bool messages_on_output_ = false;
  bool show_progress_ = false;
  bool bar_open_ = false;  // a bar is drawn on the current terminal line
  Session session_;
};

}  // namespace app::cli
