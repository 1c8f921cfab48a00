#pragma once
// The QDialog behind the dialog layer: routes close requests, painting and
// the system menu to the dialog logic the way a Windows dialog would.

#include <QDialog>
#include <QPainter>

#include "app/qt/system_menu.h"
#include "app/ui/dialog_window.h"

namespace kestrel::qt {

class KestrelDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit KestrelDialog(app::ui::DialogHandler& handler);

  app::ui::DialogHandler& handler() { return handler_; }
  SystemMenu& system_menu() { return system_menu_; }
  // The painter of the paint event in progress, or null outside one.
  QPainter* painter() { return painter_; }

  // Ends the modal loop with `result`, without asking the logic again.
  void end(intptr_t result);
  intptr_t result_code() const { return result_; }
  bool ended() const { return ending_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  app::ui::DialogHandler& handler_;
  SystemMenu system_menu_;
  QPainter* painter_ = nullptr;
  bool ending_ = false;
  intptr_t result_ = 0;
};

}  // namespace kestrel::qt
