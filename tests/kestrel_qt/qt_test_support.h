#pragma once
// Shared pieces of the GUI tests: one QApplication for the whole binary and
// a helper that answers the next modal window, so a test never hangs on it.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace kestrel::qt::testing {

// What was seen of a modal window before it was answered.
struct ModalSeen {
  QString class_name;
  QString title;
  QStringList texts;  // message text, or every label's text
};

// While alive, watches for modal windows from the event loop; each one is
// recorded and handed to `answer` (by default: its OK or default button is
// clicked). Polling runs on a Qt timer inside the modal loop itself.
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

}  // namespace kestrel::qt::testing
