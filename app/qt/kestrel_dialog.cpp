#include "app/qt/kestrel_dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>

namespace kestrel::qt {

KestrelDialog::KestrelDialog(app::ui::DialogHandler& handler)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      handler_(handler),
      system_menu_(*this, [this](uint32_t command) { handler_.OnSysCommand(command, 0); }) {}

// The first end counts; the window is already on its way out.
void KestrelDialog::end(intptr_t result) {
  if (ending_) {
    return;
  }
  ending_ = true;
  result_ = result;
  done(static_cast<int>(result));
}

// The title bar's close button sends the system command Close, which the
// logic may take or hand back to default_system_command.
void KestrelDialog::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  event->ignore();
  handler_.OnSysCommand(kSystemCommandClose, 0);
}

void KestrelDialog::reject() {
  if (!ending_) {
    handler_.OnClose();
  }
}

void KestrelDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter_ = &painter;
  handler_.OnPaint();
  painter_ = nullptr;
}

void KestrelDialog::contextMenuEvent(QContextMenuEvent* event) {
  system_menu_.popup(event->globalPos());
}

}  // namespace kestrel::qt
