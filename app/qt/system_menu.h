#pragma once
// The dialog's system menu, kept inside the window: desktops on Linux give
// programs no way to add items to the title bar's own menu. It opens on a
// right click on the dialog and on Alt+Space, and starts with Close like
// the menu it stands in for.

#include <QMenu>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

namespace kestrel::qt {

inline constexpr uint32_t kSystemCommandClose = 0xF060;

class SystemMenu {
 public:
  using CommandSink = std::function<void(uint32_t command)>;

  // `parent` owns the menu; every chosen item goes to `sink` with its command.
  SystemMenu(QWidget& parent, CommandSink sink);

  void append_separator();
  void append_item(uint32_t command, const QString& text);

  // Opens at a global position (a right click), or at the window's top left
  // corner, where the title bar's menu would drop down.
  void popup(const QPoint& global_position);
  void popup_at_corner();

 private:
  QWidget& parent_;
  QMenu* menu_;
  CommandSink sink_;
};

}  // namespace kestrel::qt
