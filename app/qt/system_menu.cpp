/*
 * Builds an in-window popup menu that stands in for the title bar's menu and sends each chosen
 * item's command number to the sink. The constructor adds Close with Alt+F4 and an Alt+Space
 * shortcut that opens the menu at the window's corner. Later items follow Close in the order they
 * are appended.
 */
#include "app/qt/system_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QShortcut>

namespace kestrel::qt {

SystemMenu::SystemMenu(QWidget& parent, CommandSink sink)
    : parent_(parent), menu_(new QMenu(&parent)), sink_(std::move(sink)) {
  append_item(kSystemCommandClose, QStringLiteral("&Close"));
  menu_->actions().back()->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  menu_->actions().back()->setShortcutVisibleInContextMenu(true);
  // Qt fires an action's shortcut only while the action sits in a visible widget, so Close is also
  // added to the parent and Alt+F4 works while the menu is closed.
  parent_.addAction(menu_->actions().back());

  auto* opener = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &parent_);
  // The parent is the context object, so this connection ends when the parent is destroyed.
  QObject::connect(opener, &QShortcut::activated, &parent_, [this] { popup_at_corner(); });
}

void SystemMenu::append_separator() {
  menu_->addSeparator();
}

void SystemMenu::append_item(uint32_t command, const QString& text) {
  QAction* action = menu_->addAction(text);
  // The command is captured by value, so each action reports the number it was added with.
  QObject::connect(action, &QAction::triggered, &parent_, [this, command] { sink_(command); });
}

void SystemMenu::popup(const QPoint& global_position) {
  menu_->popup(global_position);
}

void SystemMenu::popup_at_corner() {
  popup(parent_.mapToGlobal(QPoint(0, 0)));
}

}  // namespace kestrel::qt
