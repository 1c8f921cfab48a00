// The Qt dialog layer on its own, driven by a recording handler: layout of
// template 102, notifications, system menu, closing, message boxes and
// descriptor watching, all on real widgets under the offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/dialog_units.h"
#include "app/qt/system_menu.h"
#include "tests/app/qt/qt_test_support.h"

namespace kestrel::qt {
namespace {

using app::ui::CommandCode;

// Records every event; behaves like a plain dialog: the About command opens
// the About box, other system commands take the default road, and closing
// ends the dialog with result 2.
class RecordingHandler : public app::ui::DialogHandler {
 public:
  // Holds the window by reference, so the window must outlive the handler.
  explicit RecordingHandler(QtDialogWindow& window) : window_(window) {}

  // Appends a separator and the About item after the Close entry, which gives the three-entry menu
  // checked by the system-menu test. It then fills the flash-type list from kFlashTypeNames and
  // selects index 0, which is why the combo box shows "Default".
  bool OnInitDialog() override {
    window_.append_system_menu_separator();
    window_.append_system_menu_item(app::IDM_ABOUTBOX, L"&About PX9306 FWUpdate...");
    for (const wchar_t* name : app::kFlashTypeNames) {
      window_.add_list_string(app::IDC_FLASH_TYPE, name);
    }
    window_.set_list_selection(app::IDC_FLASH_TYPE, 0);
    events.push_back("init");
    return true;
  }
  // Records a click as "click <id>" and any other notification code as "select <id>", so a test
  // can compare the whole sequence of notices as strings.
  bool OnCommand(int id, CommandCode code) override {
    events.push_back((code == CommandCode::kButtonClicked ? "click " : "select ") +
                     std::to_string(id));
    return true;
  }
  // Masking with kSystemCommandMask makes the About check ignore bits outside the mask. Every
  // other command, Close included, goes to default_system_command, which the closing test shows
  // leads on to OnClose.
  void OnSysCommand(uint32_t command, intptr_t lparam) override {
    events.push_back("sys " + std::to_string(command));
    if ((command & app::kSystemCommandMask) == app::IDM_ABOUTBOX) {
      window_.show_about_box();
    } else {
      window_.default_system_command(command, lparam);
    }
  }
  void OnPaint() override { window_.paint_default(); }
  app::ui::IconHandle OnQueryDragIcon() override { return 0; }
  void OnClose() override {
    events.push_back("close");
    // Ending with 2 gives every closing path a result distinct from the -1 that schedule_script
    // uses when a script leaves the dialog open.
    window_.end_dialog(2);
  }
  bool OnDeviceChange(uint32_t, uintptr_t) override { return true; }

  // Public so tests can clear it after "init" and compare it directly.
  std::vector<std::string> events;

 private:
  QtDialogWindow& window_;
};

class QtDialogWindowTest : public ::testing::Test {
 protected:
  // Declared before handler because members are built in declaration order, and the handler takes
  // a reference to this window when it is constructed.
  QtDialogWindow window;
  RecordingHandler handler{window};

  // Runs the dialog shown and active, so that shortcuts reach it.
  intptr_t run(std::function<void(QDialog&)> script) {
    // Shows and activates the dialog before the script runs, so that Alt+Space, Alt+F4 and Escape
    // reach it as the active window under the offscreen platform.
    return testing::run_with_script(window, handler, [script](QDialog& dialog) {
      dialog.show();
      dialog.activateWindow();
      QApplication::setActiveWindow(&dialog);
      script(dialog);
    });
  }
};

TEST_F(QtDialogWindowTest, LaysOutEveryControlOfTheTemplateFromDialogUnits) {
  run([](QDialog& dialog) {
    const DialogBaseUnits base = base_units_of(dialog.font());
    const app::DialogTemplate& dialog_template = app::main_dialog_template();
    // Both sides go through to_pixels with the font's own base units, so this holds for any font.
    // The exact pixel size is pinned only when the base units are 7 by 13.
    EXPECT_EQ(dialog.size(), to_pixels(QSize(dialog_template.cx, dialog_template.cy), base));
    if (base.x == 7 && base.y == 13) {
      EXPECT_EQ(dialog.size(), QSize(544, 211));
    }
    for (const app::ControlTemplate& control : dialog_template.controls) {
      // Controls with the IDC_STATIC id are skipped because find_control looks widgets up by id
      // alone.
      if (control.id == app::IDC_STATIC) {
        continue;
      }
      SCOPED_TRACE(control.id);
      QWidget* widget = find_control(dialog, control.id);
      ASSERT_NE(widget, nullptr);
      const QRect expected = to_pixels(QRect(control.x, control.y, control.cx, control.cy), base);
      EXPECT_EQ(widget->pos(), expected.topLeft());
      EXPECT_EQ(widget->width(), expected.width());
      EXPECT_EQ(widget->isEnabled(), !control.disabled);
      const QString text = QString::fromWCharArray(control.text);
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text(), text);
      } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        EXPECT_EQ(button->text(), text);
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Edit fields from the template must be read-only and start out with the template text.
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->text(), text);
      }
    }
    auto* bar = qobject_cast<QProgressBar*>(find_control(dialog, app::IDC_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    // The bar runs from 0 to 200 and starts empty; the accessor test relies on this range for
    // clamping.
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 0);
    auto* flash_type = qobject_cast<QComboBox*>(find_control(dialog, app::IDC_FLASH_TYPE));
    ASSERT_NE(flash_type, nullptr);
    EXPECT_EQ(flash_type->count(), 4);
    EXPECT_EQ(flash_type->currentText(), QStringLiteral("Default"));
    // The first control that takes the focus has it.
    EXPECT_EQ(QApplication::focusWidget(), find_control(dialog, app::IDC_REFRESH));
  });
}

TEST_F(QtDialogWindowTest, ItemAccessorsFollowWindowsControlRules) {
  run([this](QDialog&) {
    window.set_item_text(app::IDC_CUR_VERSION, L"82.8.9.1");
    EXPECT_EQ(window.item_text(app::IDC_CUR_VERSION), L"82.8.9.1");
    window.set_item_text(app::IDC_FW_PATH, L"/opt/kestrel/image.bin");
    EXPECT_EQ(window.item_text(app::IDC_FW_PATH), L"/opt/kestrel/image.bin");
    window.set_window_text(L"PX720 FW Update Tool V0.0.0.7");
    EXPECT_EQ(window.window_text(), L"PX720 FW Update Tool V0.0.0.7");

    window.enable_item(app::IDC_UPDATE_NOW, true);
    EXPECT_TRUE(window.is_item_enabled(app::IDC_UPDATE_NOW));

    struct Case {
      int position, shown;
    };
    // Positions outside the bar's 0..200 range are clamped: 250 reads back as 200 and -5 as 0,
    // while 33 and 200 pass through unchanged.
    for (const Case& c : {Case{33, 33}, Case{250, 200}, Case{-5, 0}, Case{200, 200}}) {
      window.set_progress_pos(app::IDC_PROGRESS, c.position);
      EXPECT_EQ(window.progress_pos(app::IDC_PROGRESS), c.shown) << c.position;
    }
    // Setting the range again also resets the position: it was 200 after the last case and reads 0
    // afterwards.
    window.set_progress_range(app::IDC_PROGRESS, 0, 200);
    EXPECT_EQ(window.progress_pos(app::IDC_PROGRESS), 0);

    EXPECT_EQ(window.list_count(app::IDC_FLASH_TYPE), 4);
    EXPECT_EQ(window.list_text(app::IDC_FLASH_TYPE, 2), L"MXIC 25L512E");
    // Index 4 is one past the last of the four entries, and an out-of-range index yields an empty
    // string.
    EXPECT_EQ(window.list_text(app::IDC_FLASH_TYPE, 4), L"");
    window.set_list_selection(app::IDC_FLASH_TYPE, 3);
    EXPECT_EQ(window.list_selection(app::IDC_FLASH_TYPE), 3);
    window.reset_list(app::IDC_FLASH_TYPE);
    // After the reset the list is empty, so the first string added lands at index 0.
    EXPECT_EQ(window.add_list_string(app::IDC_FLASH_TYPE, L"Default"), 0);
    EXPECT_EQ(window.list_selection(app::IDC_FLASH_TYPE), -1);  // adding selects nothing

    // Ids the dialog does not have are ignored.
    window.set_item_text(4242, L"x");
    // An unknown id reads back as an empty string and as disabled rather than failing.
    EXPECT_EQ(window.item_text(4242), L"");
    EXPECT_FALSE(window.is_item_enabled(4242));
  });
  // Outside the modal run there is no window to talk to.
  EXPECT_EQ(window.item_text(app::IDC_CUR_VERSION), L"");
  // dialog() is null once run_modal has returned; schedule_script checks the same thing before it
  // ends the dialog itself.
  EXPECT_EQ(window.dialog(), nullptr);
}

TEST_F(QtDialogWindowTest, ClicksAndUserSelectionsReachTheHandler) {
  run([this](QDialog& dialog) {
    // Drops the "init" entry so that only the notices caused below are compared.
    handler.events.clear();
    window.enable_item(app::IDC_UPDATE_NOW, true);
    QTest::mouseClick(find_control(dialog, app::IDC_REFRESH), Qt::LeftButton);
    QTest::mouseClick(find_control(dialog, app::IDC_UPDATE_NOW), Qt::LeftButton);
    window.enable_item(app::IDC_UPDATE_NOW, false);
    // A click on the now-disabled button produces no notice, so only two clicks appear in the
    // expected list.
    QTest::mouseClick(find_control(dialog, app::IDC_UPDATE_NOW), Qt::LeftButton);
    window.set_list_selection(app::IDC_FLASH_TYPE, 2);  // the program's choice: no notice
    QWidget* list = find_control(dialog, app::IDC_FLASH_TYPE);
    list->setFocus();
    // The key press moves the selection from 2 to 3 as a user action, and that is the only change
    // reported as a selection notice.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(window.list_selection(app::IDC_FLASH_TYPE), 3);
    // The notices must match the order in which the actions were performed above.
    EXPECT_EQ(handler.events,
              (std::vector<std::string>{"click 1010", "click 1001", "select 1012"}));
  });
}

TEST_F(QtDialogWindowTest, SystemMenuOpensOnRightClickAndAltSpaceAndRunsAbout) {
  // Created before run so that its timer fires inside the dialog's modal loop and answers the
  // About box opened there; otherwise that nested box would block the script.
  testing::ModalAnswerer answerer;
  run([this](QDialog& dialog) {
    auto* menu = dialog.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions()) {
      items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(items, (QStringList{"&Close", "-", "&About PX9306 FWUpdate..."}));

    QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(300, 150),
                                  dialog.mapToGlobal(QPoint(300, 150)));
    QApplication::sendEvent(&dialog, &right_click);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // Alt+Space must open the menu at the dialog's top-left corner in global coordinates, while
    // the position of the right-click menu is not checked.
    QTest::keyClick(&dialog, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), dialog.mapToGlobal(QPoint(0, 0)));
    menu->hide();

    handler.events.clear();
    // trigger returns only after the About box's own modal loop ends, which happens when the
    // answerer clicks OK; so the event list is complete at the next line.
    menu->actions().back()->trigger();  // About: the box is answered by its OK button
    EXPECT_EQ(handler.events, (std::vector<std::string>{"sys 16"}));
  });
  // These checks run after run returns and read what the answerer recorded of the About box: its
  // title and two of its label texts.
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("About PX9306 FWUpdate"));
  EXPECT_TRUE(answerer.seen()[0].texts.contains(QStringLiteral("PX9306 FWUpdate, Version 1.0")));
  EXPECT_TRUE(answerer.seen()[0].texts.contains(QStringLiteral("Kestrel 1.0.0, (C) 2014")));
}

TEST_F(QtDialogWindowTest, EveryWayOfClosingEndsThroughTheHandler) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> close;
    std::vector<std::string> events;
  };
  // Three of the ways pass through OnSysCommand first and reach OnClose by the default road, while
  // Escape calls OnClose directly with no system command.
  const std::vector<Case> cases = {
      {"close button", [](QDialog& dialog) { dialog.close(); }, {"sys 61536", "close"}},
      {"menu Close",
       [](QDialog& dialog) { dialog.findChild<QMenu*>()->actions().front()->trigger(); },
       {"sys 61536", "close"}},
      {"Alt+F4",
       [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier); },
       {"sys 61536", "close"}},
      {"Escape", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, {"close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh window and handler, because every case ends its dialog.
    QtDialogWindow window;
    RecordingHandler handler(window);
    const intptr_t result = testing::run_with_script(window, handler, [&](QDialog& dialog) {
      dialog.show();
      dialog.activateWindow();
      QApplication::setActiveWindow(&dialog);
      // Clears "init" so that only the closing notices are compared.
      handler.events.clear();
      c.close(dialog);
    });
    // The 2 comes from OnClose's end_dialog(2); a -1 would mean the script finished without the
    // dialog closing.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(handler.events, c.events);
  }
}

TEST_F(QtDialogWindowTest, MessageBoxHasOneOkButtonAndReturnsWhenAnswered) {
  testing::ModalAnswerer answerer;
  // message_box returns only once the answerer has clicked OK, which lets the script finish.
  run([this](QDialog&) { window.message_box(L" FW 82.08.09.02 Update OK!", L"Kestrel"); });
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].class_name, QStringLiteral("QMessageBox"));
  EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Kestrel"));
  EXPECT_EQ(answerer.seen()[0].texts, QStringList{" FW 82.08.09.02 Update OK!"});
  // buttons counts QPushButton children, so 1 means the box offers only OK.
  EXPECT_EQ(answerer.seen()[0].buttons, 1);
}

TEST_F(QtDialogWindowTest, ReadableDescriptorCallsBackOnTheDialogThread) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // With no dialog running the watch is refused and returns false.
  EXPECT_FALSE(window.watch_readable(fds[0], [] {}));  // no window yet
  int calls = 0;
  run([&](QDialog&) {
    // The callback reads the byte it was woken for; otherwise the pipe stays readable and the
    // callback could keep firing.
    ASSERT_TRUE(window.watch_readable(fds[0], [&] {
      char byte;
      ASSERT_EQ(::read(fds[0], &byte, 1), 1);
      EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
      ++calls;
    }));
    // Nothing has been written yet, so processing events must not call back.
    testing::process_events();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    testing::process_events();
    EXPECT_EQ(calls, 1);
  });
  // The watch ends with the window: later data calls nobody.
  ASSERT_EQ(::write(fds[1], "y", 1), 1);
  // The "y" byte stays unread and calls is still 1, which shows the watch was dropped along with
  // the window.
  testing::process_events();
  EXPECT_EQ(calls, 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kestrel::qt
