#pragma once
// Shared pieces of the GUI tests: one QApplication for the whole binary, a
// helper that answers modal windows so a test never hangs on one, and a
// runner that drives the dialog from inside its modal loop.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/qt/qt_dialog_window.h"
#include "app/ui/dialog_window.h"

namespace kestrel::qt::testing {

// What was seen of a modal window before it was answered.
struct ModalSeen {
  QString class_name;
  QString title;
  QStringList texts;  // message text, or every label's text
  int buttons = 0;    // push buttons in the window
};

// While alive, watches for modal windows from the event loop; each one is
// recorded and handed to `answer` (by default: OK or the default button is
// clicked). The polling timer runs inside the modal loop itself.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QDialog&)>;
  explicit ModalAnswerer(Answer answer = {});
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  const std::vector<ModalSeen>& seen() const { return seen_; }

  static void click_ok(QDialog& dialog);

 private:
  void poll();

  Answer answer_;
  QTimer timer_;
  std::vector<ModalSeen> seen_;
};

// Runs queued events (posted events and ready socket notifiers) once.
void process_events();

// Makes `script` run inside the window's next modal loop, once the window
// is up. The dialog is ended after the script in any case (result -1 unless
// the script ended it), so a failed check never leaves the loop running.
void schedule_script(QtDialogWindow& window, std::function<void(QDialog&)> script);

// schedule_script, then runs the window modally with `handler`.
intptr_t run_with_script(QtDialogWindow& window, app::ui::DialogHandler& handler,
                         std::function<void(QDialog&)> script);

}  // namespace kestrel::qt::testing
