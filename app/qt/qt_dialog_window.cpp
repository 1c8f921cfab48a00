/*
 * Implements the dialog layer's window operations over a KestrelDialog built from the main
 * template. run_modal owns the dialog for one modal session; while it runs, dialog_ and
 * post_target_ point at it, and accessors find controls by id, doing nothing or returning empty
 * values when the window or control is absent. Button clicks and list choices become OnCommand
 * calls, other threads reach the GUI thread only through post, and run_in_background keeps at most
 * one worker thread.
 */
#include "app/qt/qt_dialog_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <algorithm>
#include <memory>

#include "app/dialog_template.h"
#include "app/kestrel_ids.h"
#include "app/qt/about_box.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/kestrel_dialog.h"
#include "app/qt/kestrel_icon.h"

namespace kestrel::qt {
namespace {

QString to_qstring(std::wstring_view text) {
  return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Large icon size of the window system, as the icon control and a minimised
// dialog's painting use it.
constexpr int kSystemIconPixels = 32;

// Only push buttons and drop-down lists are connected; each lambda captures the control's id by
// value and the dialog by reference, and the connection ends with the dialog.
void connect_notifications(KestrelDialog& dialog) {
  for (const app::ControlTemplate& control : app::main_dialog_template().controls) {
    QWidget* widget = find_control(dialog, control.id);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, id = control.id] {
        dialog.handler().OnCommand(id, app::ui::CommandCode::kButtonClicked);
      });
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
      // Only the user's choice notifies, as a programmatic selection does not.
      QObject::connect(list, &QComboBox::activated, &dialog, [&dialog, id = control.id] {
        dialog.handler().OnCommand(id, app::ui::CommandCode::kSelectionChange);
      });
    }
  }
}

// The first control that takes the keyboard focus, in template order.
void focus_first_control(KestrelDialog& dialog) {
  for (const app::ControlTemplate& control : app::main_dialog_template().controls) {
    QWidget* widget = find_control(dialog, control.id);
    // A widget qualifies when it exists, is enabled and accepts Tab focus, so statics, labels and
    // disabled buttons are passed over.
    if (widget != nullptr && widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus) {
      widget->setFocus();
      return;
    }
  }
}

}  // namespace

QtDialogWindow::QtDialogWindow() = default;

// A joinable std::thread destroyed unjoined calls std::terminate, and the worker's lambda also
// uses this object.
QtDialogWindow::~QtDialogWindow() {
  join_worker();
}

void QtDialogWindow::join_worker() {
  if (worker_.joinable()) {
    worker_.join();
  }
}

QDialog* QtDialogWindow::dialog() const {
  return dialog_.data();
}

// Null when no dialog runs, the id is unknown, or the control is another widget type, so callers
// can try types in turn.
template <typename Widget>
Widget* QtDialogWindow::control(int id) const {
  return dialog_ ? qobject_cast<Widget*>(find_control(*dialog_, id)) : nullptr;
}

intptr_t QtDialogWindow::run_modal(app::ui::DialogHandler& handler) {
  // The unique_ptr keeps ownership here, while dialog_ is a QPointer that becomes null if the
  // widget is destroyed elsewhere.
  auto dialog = std::make_unique<KestrelDialog>(handler);
  dialog_ = dialog.get();
  post_target_ = dialog.get();
  build_dialog(*dialog, app::main_dialog_template(), kestrel_icon());
  connect_notifications(*dialog);
  // Only a true return moves the focus to the first focusable control.
  if (handler.OnInitDialog()) {
    focus_first_control(*dialog);
  }
  // If OnInitDialog already called end_dialog, the modal loop is skipped and the stored result is
  // returned directly.
  if (!dialog->ended()) {
    dialog->exec();
  }
  // Work still running posts to the window: it ends first. The window goes
  // with its watchers, before the logic closes what they watch.
  join_worker();
  // Clearing post_target_ makes later posts drop their tasks; clearing dialog_ keeps accessors off
  // a window deleted when the unique_ptr leaves scope, after its result is read.
  post_target_ = nullptr;
  dialog_ = nullptr;
  return dialog->result_code();
}

void QtDialogWindow::end_dialog(intptr_t result) {
  if (dialog_) {
    dialog_->end(result);
  }
}

void QtDialogWindow::set_window_text(std::wstring_view text) {
  if (dialog_) {
    dialog_->setWindowTitle(to_qstring(text));
  }
}

std::wstring QtDialogWindow::window_text() const {
  return dialog_ ? dialog_->windowTitle().toStdWString() : std::wstring();
}

// Tries label, then button, then line edit; lists and progress bars ignore text set here.
void QtDialogWindow::set_item_text(int id, std::wstring_view text) {
  const QString value = to_qstring(text);
  if (auto* label = control<QLabel>(id)) {
    label->setText(value);
  } else if (auto* button = control<QPushButton>(id)) {
    button->setText(value);
  } else if (auto* edit = control<QLineEdit>(id)) {
    edit->setText(value);
    // A long path shows its end, the file's name, rather than a cut-off start.
    edit->setCursorPosition(static_cast<int>(value.size()));
  }
}

std::wstring QtDialogWindow::item_text(int id) const {
  if (auto* label = control<QLabel>(id)) {
    return label->text().toStdWString();
  }
  if (auto* button = control<QPushButton>(id)) {
    return button->text().toStdWString();
  }
  if (auto* edit = control<QLineEdit>(id)) {
    return edit->text().toStdWString();
  }
  // For a list the text is that of the current selection, empty when none is selected.
  if (auto* list = control<QComboBox>(id)) {
    return list->currentText().toStdWString();
  }
  return {};
}

void QtDialogWindow::enable_item(int id, bool enabled) {
  if (QWidget* widget = dialog_ ? find_control(*dialog_, id) : nullptr) {
    widget->setEnabled(enabled);
  }
}

bool QtDialogWindow::is_item_enabled(int id) const {
  QWidget* widget = dialog_ ? find_control(*dialog_, id) : nullptr;
  return widget != nullptr && widget->isEnabled();
}

void QtDialogWindow::set_progress_range(int id, int lower, int upper) {
  if (auto* bar = control<QProgressBar>(id)) {
    bar->setRange(lower, upper);
    // Changing the range also resets the position to the lower bound.
    bar->setValue(lower);
  }
}

// The bar is painted at once: the logic moves it from inside a handler that
// keeps the event loop waiting.
void QtDialogWindow::set_progress_pos(int id, int position) {
  if (auto* bar = control<QProgressBar>(id)) {
    // Out-of-range positions are pinned to the ends: with range 0 to 100, 150 shows as 100.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    if (bar->isVisible()) {
      bar->repaint();
    }
  }
}

int QtDialogWindow::progress_pos(int id) const {
  auto* bar = control<QProgressBar>(id);
  return bar ? bar->value() : 0;
}

void QtDialogWindow::reset_list(int id) {
  if (auto* list = control<QComboBox>(id)) {
    list->clear();
  }
}

int QtDialogWindow::add_list_string(int id, std::wstring_view text) {
  auto* list = control<QComboBox>(id);
  if (list == nullptr) {
    return -1;
  }
  // On an empty list QComboBox makes the first added item current; saving and restoring the index,
  // -1 in that case, undoes that.
  const int selected = list->currentIndex();
  list->addItem(to_qstring(text));
  list->setCurrentIndex(selected);  // adding selects nothing
  return list->count() - 1;
}

int QtDialogWindow::list_count(int id) const {
  auto* list = control<QComboBox>(id);
  return list ? list->count() : 0;
}

std::wstring QtDialogWindow::list_text(int id, int index) const {
  auto* list = control<QComboBox>(id);
  if (list == nullptr || index < 0 || index >= list->count()) {
    return {};
  }
  return list->itemText(index).toStdWString();
}

void QtDialogWindow::set_list_selection(int id, int index) {
  if (auto* list = control<QComboBox>(id)) {
    // An out-of-range index, such as 5 in a three-item list, clears the selection to -1.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
  }
}

int QtDialogWindow::list_selection(int id) const {
  auto* list = control<QComboBox>(id);
  return list ? list->currentIndex() : -1;
}

void QtDialogWindow::message_box(std::wstring_view text, std::wstring_view caption) {
  // With no dialog the parent is null and the box is a top-level window; plain text keeps any
  // markup in the message literal.
  QMessageBox box(QMessageBox::NoIcon, to_qstring(caption), to_qstring(text), QMessageBox::Ok,
                  dialog_.data());
  box.setTextFormat(Qt::PlainText);
  box.setWindowIcon(kestrel_icon());
  box.exec();
}

void QtDialogWindow::append_system_menu_separator() {
  if (dialog_) {
    dialog_->system_menu().append_separator();
  }
}

void QtDialogWindow::append_system_menu_item(uint32_t command, std::wstring_view text) {
  if (dialog_) {
    dialog_->system_menu().append_item(command, to_qstring(text));
  }
}

void QtDialogWindow::default_system_command(uint32_t command, intptr_t) {
  // After kSystemCommandMask is applied, only Close is handled, and it goes to OnClose just as
  // Escape does through reject; other commands and lparam are ignored.
  if (dialog_ && (command & app::kSystemCommandMask) == kSystemCommandClose) {
    dialog_->handler().OnClose();
  }
}

void QtDialogWindow::show_about_box() {
  kestrel::qt::show_about_box(dialog_.data());
}

app::ui::IconHandle QtDialogWindow::load_icon(int resource_id) {
  // Only the main frame icon exists; its handle is the resource id itself, and try_emplace keeps
  // the first icon on repeated loads.
  if (resource_id != app::IDR_MAINFRAME) {
    return 0;
  }
  const auto handle = static_cast<app::ui::IconHandle>(resource_id);
  icons_.try_emplace(handle, kestrel_icon());
  return handle;
}

void QtDialogWindow::set_icon(app::ui::IconHandle icon, bool) {
  // Qt picks the small and the large size from the same icon.
  const auto found = icons_.find(icon);
  // The big flag is ignored; an unknown handle or an absent window changes nothing.
  if (dialog_ && found != icons_.end()) {
    dialog_->setWindowIcon(found->second);
  }
}

bool QtDialogWindow::is_minimized() const {
  return dialog_ && dialog_->isMinimized();
}

app::ui::Size QtDialogWindow::client_size() const {
  return dialog_ ? app::ui::Size{dialog_->width(), dialog_->height()} : app::ui::Size{};
}

app::ui::Size QtDialogWindow::system_icon_size() const {
  return {kSystemIconPixels, kSystemIconPixels};
}

void QtDialogWindow::erase_icon_background() {
  // The painter exists only inside KestrelDialog::paintEvent, so outside a paint event this does
  // nothing.
  if (QPainter* painter = dialog_ ? dialog_->painter() : nullptr) {
    painter->fillRect(dialog_->rect(), dialog_->palette().window());
  }
}

void QtDialogWindow::draw_icon(int x, int y, app::ui::IconHandle icon) {
  QPainter* painter = dialog_ ? dialog_->painter() : nullptr;
  const auto found = icons_.find(icon);
  if (painter != nullptr && found != icons_.end()) {
    painter->drawPixmap(x, y, found->second.pixmap(kSystemIconPixels, kSystemIconPixels));
  }
}

// Qt has already filled the background and paints the controls itself.
void QtDialogWindow::paint_default() {}

bool QtDialogWindow::watch_readable(int fd, std::function<void()> on_readable) {
  // The notifier is parented to the dialog and dies with it, so watching ends when the window
  // goes; the callback runs on the GUI thread.
  if (!dialog_ || fd < 0) {
    return false;
  }
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, dialog_.data());
  QObject::connect(notifier, &QSocketNotifier::activated, dialog_.data(),
                   [callback = std::move(on_readable)] { callback(); });
  return true;
}

void QtDialogWindow::run_in_background(std::function<void()> work, std::function<void()> done) {
  // Joining first keeps at most one worker; a new call waits for the previous work to finish.
  join_worker();
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    // done is posted to the GUI thread, where the worker is joined, which returns once this lambda
    // has exited, and then done runs.
    post([this, done = std::move(done)] {
      join_worker();
      done();
    });
  });
}

void QtDialogWindow::post(std::function<void()> task) {
  // The atomic load lets any thread call post; with no window the task is dropped, otherwise it is
  // queued to run on the dialog's thread.
  if (KestrelDialog* target = post_target_.load()) {
    QMetaObject::invokeMethod(target, std::move(task), Qt::QueuedConnection);
  }
}

}  // namespace kestrel::qt
