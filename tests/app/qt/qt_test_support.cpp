/*
 * Provides the plumbing for the GUI tests: a gtest environment that owns the single QApplication,
 * a timer-driven ModalAnswerer that records and answers modal windows as they appear, and the
 * script runner. A test queues its script with a zero-delay timer and then enters run_modal. The
 * timer fires inside that modal loop, runs the script on the live QDialog, and ends the dialog
 * with -1 if the script left it open. The answerer's polling timer runs in the same loop and
 * answers any modal box the script opens.
 */
#include "tests/app/qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "app/qt/kestrel_dialog.h"

namespace kestrel::qt::testing {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  // QApplication keeps references to argc and argv, so both are members that stay valid for its
  // whole life.
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  // Kept as a writable array because argv holds non-const char pointers.
  char name_[16] = "kestrel_qt_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registered during static initialization, so gtest builds the one QApplication before any test
// and destroys it after all of them; gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Builds the record before the dialog is answered: the meta-object class name, the title, the
// push-button count, and either the QMessageBox text or the text of every non-empty label.
ModalSeen describe(QDialog& dialog) {
  ModalSeen seen{QString::fromLatin1(dialog.metaObject()->className()),
                 dialog.windowTitle(),
                 {},
                 static_cast<int>(dialog.findChildren<QPushButton*>().size())};
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    seen.texts << box->text();
  } else {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) {
        seen.texts << label->text();
      }
    }
  }
  return seen;
}

}  // namespace

// An empty Answer falls back to click_ok.
ModalAnswerer::ModalAnswerer(Answer answer) : answer_(answer ? answer : Answer(click_ok)) {
  timer_.setInterval(5);
  // The timer fires from whichever event loop is running, including the nested exec of a modal
  // box.
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() {
  timer_.stop();
}

void ModalAnswerer::poll() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // The update window itself is modal too; only the windows it opens are answered.
  if (dialog == nullptr || !dialog->isVisible() ||
      qobject_cast<KestrelDialog*>(dialog) != nullptr ||
      dialog->property("kestrel_answered").toBool()) {
    return;
  }
  // The property marks a dialog as handled, so a dialog still visible at the next poll is neither
  // recorded nor answered twice.
  dialog->setProperty("kestrel_answered", true);
  seen_.push_back(describe(*dialog));
  answer_(*dialog);
}

// Tries the QMessageBox OK button first, then the default push button, and rejects the dialog when
// neither applies.
void ModalAnswerer::click_ok(QDialog& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    box->button(QMessageBox::Ok)->click();
    return;
  }
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->isDefault()) {
      button->click();
      return;
    }
  }
  dialog.reject();
}

void process_events() {
  QApplication::processEvents();
}

void schedule_script(QtDialogWindow& window, std::function<void(QDialog&)> script) {
  // The zero-delay shot runs once the event loop started by run_modal processes events; window is
  // captured by reference, so it must outlive the run.
  QTimer::singleShot(0, [&window, script = std::move(script)] {
    if (QDialog* dialog = window.dialog()) {
      script(*dialog);
    }
    // Checked again because the script may already have ended the dialog.
    if (window.dialog() != nullptr) {
      window.end_dialog(-1);
    }
  });
}

intptr_t run_with_script(QtDialogWindow& window, app::ui::DialogHandler& handler,
                         std::function<void(QDialog&)> script) {
  // The script is queued first because run_modal blocks until the dialog ends.
  schedule_script(window, std::move(script));
  return window.run_modal(handler);
}

}  // namespace kestrel::qt::testing
