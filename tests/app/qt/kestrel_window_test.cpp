// The whole update window: the real dialog logic on the Qt layer, against a
// simulated PX720 on an in-process USB bus, under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/kestrel_app.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/qt/dialog_builder.h"
#include "common/px720/image_layout.h"
#include "common/px720/protocol.h"
#include "platform/trace/trace.h"
#include "sim/px720/px720.h"
#include "tests/app/qt/glyph_check.h"
#include "tests/app/qt/qt_test_support.h"
#include "tests/app/simulated_host.h"

namespace kestrel::qt {
namespace {

using app::testing::kVersion01;
using app::testing::kVersion02;

QString text_of(QDialog& dialog, int id) {
  QWidget* widget = find_control(dialog, id);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    return button->text();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text();
  }
  return {};
}

// Bound of every wait for the update's thread; reached only when it hangs.
constexpr int kUpdateBoundMs = 20000;

bool enabled(QDialog& dialog, int id) {
  return find_control(dialog, id)->isEnabled();
}

void click(QDialog& dialog, int id) {
  QTest::mouseClick(find_control(dialog, id), Qt::LeftButton);
}

// The program in a folder of its own with a simulated bus, a hand-fed
// notification source and a virtual clock; started programs are recorded.
class KestrelWindowTest : public ::testing::Test, public app::testing::SimulatedHost {
 protected:
  std::string folder() const { return program_folder(); }

  // The shipped captions file, and an uninstaller for a successful update to start.
  void install_beside_program() {
    std::ifstream shipped(KESTREL_SHIPPED_CONFIG, std::ios::binary);
    folder_.write("Config.ini", std::string(std::istreambuf_iterator<char>(shipped), {}));
    folder_.write("unins000.exe", "#!/bin/sh\n");
  }

  // Runs the program's application object with `script` inside its window.
  void run_app(std::function<void(QDialog&)> script) {
    testing::schedule_script(window_, std::move(script));
    app::CKestrelApp application(window_);
    EXPECT_FALSE(application.InitInstance());
  }

  platform::trace::Capture trace_;
  QtDialogWindow window_;
};

TEST_F(KestrelWindowTest, WithoutControllerOrImageNothingIsOffered) {
  run_app([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("PX720 FW Update Tool V0.0.0.7"));
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("N/A"));
    EXPECT_EQ(text_of(dialog, app::IDC_NEW_VERSION), QStringLiteral("N/A"));
    EXPECT_EQ(text_of(dialog, app::IDC_FW_PATH), QString());
    EXPECT_FALSE(enabled(dialog, app::IDC_UPDATE_NOW));
    // No Config.ini: the captions are emptied, the buttons keep their names.
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION_CAPTION), QString());
    EXPECT_EQ(text_of(dialog, app::IDC_REFRESH), QStringLiteral("Refresh"));
    auto* list = qobject_cast<QComboBox*>(find_control(dialog, app::IDC_FLASH_TYPE));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(list->count(), 4);
    QStringList menu;
    for (QAction* action : dialog.findChild<QMenu*>()->actions()) {
      menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(menu, (QStringList{"&Close", "-", "&About PX9306 FWUpdate..."}));
    dialog.close();
  });
  EXPECT_TRUE(started_.empty());
}

TEST_F(KestrelWindowTest, StartStateIsDrawnLegibly) {
  install_beside_program();
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  run_app([](QDialog& dialog) {
    dialog.show();
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("82.8.9.1"));
    EXPECT_EQ(text_of(dialog, app::IDC_NEW_VERSION), QStringLiteral("82.8.9.2"));
    EXPECT_TRUE(text_of(dialog, app::IDC_FW_PATH)
                    .endsWith(QString::fromWCharArray(app::kDefaultImageName)));
    EXPECT_TRUE(enabled(dialog, app::IDC_UPDATE_NOW));
    EXPECT_EQ(text_of(dialog, app::IDC_FW_PATH_CAPTION), QStringLiteral("New FW Path"));
    // The path field shows the file's name, the end of a path too long for it.
    auto* path_field = qobject_cast<QLineEdit*>(find_control(dialog, app::IDC_FW_PATH));
    EXPECT_EQ(path_field->cursorPosition(), path_field->text().size());

    const QImage shot = dialog.grab().toImage();
    const QString path =
        QDir(QStringLiteral(KESTREL_SCREENSHOT_DIR)).filePath("kestrel_main_dialog.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    // The empty progress bar is not drawn like the white field of the path.
    const QPoint bar_middle = find_control(dialog, app::IDC_PROGRESS)->geometry().center();
    const QRect field = path_field->geometry();
    EXPECT_NE(shot.pixelColor(bar_middle), shot.pixelColor(field.left() + 3, field.center().y()));
    for (int id : {app::IDC_CUR_VERSION_CAPTION, app::IDC_NEW_VERSION_CAPTION,
                   app::IDC_FW_PATH_CAPTION, app::IDC_REFRESH, app::IDC_UPDATE_NOW}) {
      SCOPED_TRACE(id);
      QWidget* control = find_control(dialog, id);
      // Inside a button's frame, whose lines would join the letters into one run.
      const int frame = qobject_cast<QPushButton*>(control) ? 4 : 0;
      const testing::GlyphCount glyphs =
          testing::count_glyphs(shot, control->geometry().adjusted(frame, frame, -frame, -frame));
      EXPECT_GE(glyphs.runs, 5);
      EXPECT_GE(glyphs.distinct, 4);
    }
    dialog.close();
  });
}

struct UpdateCase {
  const char* name;
  sim::Px720Faults faults;
  std::wstring message;
  bool uninstaller_started;
  std::wstring version_after;
};

class KestrelUpdateTest : public KestrelWindowTest,
                          public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(KestrelUpdateTest, UpdateNowReportsTheOutcomeInAMessageBox) {
  install_beside_program();
  std::shared_ptr<sim::Px720> controller = attach_controller(kVersion01);
  controller->set_faults(GetParam().faults);
  write_default_image(kVersion02);
  testing::ModalAnswerer answerer;
  QString version_after_refresh;
  run_app([&](QDialog& dialog) {
    click(dialog, app::IDC_UPDATE_NOW);
    // The update runs on its own thread; its end is the message box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().empty(); }, kUpdateBoundMs));
    auto* bar = qobject_cast<QProgressBar*>(find_control(dialog, app::IDC_PROGRESS));
    EXPECT_EQ(bar->value(), 200);
    EXPECT_FALSE(enabled(dialog, app::IDC_UPDATE_NOW));
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("82.8.9.1"));
    click(dialog, app::IDC_REFRESH);
    version_after_refresh = text_of(dialog, app::IDC_CUR_VERSION);
    dialog.close();
  });
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].class_name, QStringLiteral("QMessageBox"));
  EXPECT_EQ(answerer.seen()[0].texts, QStringList{QString::fromStdWString(GetParam().message)});
  EXPECT_EQ(answerer.seen()[0].buttons, 1);
  EXPECT_EQ(started_.size(), GetParam().uninstaller_started ? 1u : 0u);
  // The controller runs what is in its flash now.
  EXPECT_EQ(version_after_refresh, QString::fromStdWString(GetParam().version_after));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KestrelUpdateTest,
    ::testing::Values(UpdateCase{"ok", {}, app::kMsgUpdateOk, true, L"82.8.9.2"},
                      UpdateCase{"erase stalls",
                                 {{{sim::Px720Faults::Rule::Action::kStall, 0xD1, 0}}},
                                 app::kMsgUpdateFail,
                                 false,
                                 L"82.8.9.1"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) {
      return std::string(info.param.name) == "ok" ? "Ok" : "EraseStalls";
    });

// A PX720 that stops before every `every`-th SPI data transfer until the
// test lets it go on: the update's thread waits there while the test looks
// at the window. Waits are bounded, so a broken test cannot hang.
class SteppedController final : public sim::UsbDeviceModel {
 public:
  SteppedController(std::shared_ptr<sim::Px720> controller, uint32_t every)
      : controller_(std::move(controller)), every_(every) {}

  std::vector<uint8_t> device_descriptor() const override {
    return controller_->device_descriptor();
  }
  std::vector<uint8_t> configuration_descriptor() const override {
    return controller_->configuration_descriptor();
  }
  int control(const sim::UsbSetup& setup, uint8_t* data, size_t timeout_ms) override {
    if (setup.bRequest == px720::kRequestSpiWriteData ||
        setup.bRequest == px720::kRequestSpiReadData) {
      std::unique_lock lock(mutex_);
      if (++transfers_ % every_ == 0) {
        stopped_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(kUpdateBoundMs),
                          [this] { return !stopped_; });
        stopped_ = false;
      }
    }
    return controller_->control(setup, data, timeout_ms);
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  void go_on() {
    std::lock_guard lock(mutex_);
    stopped_ = false;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<sim::Px720> controller_;
  const uint32_t every_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t transfers_ = 0;
  bool stopped_ = false;
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    return false;
  }
};

TEST_F(KestrelWindowTest, WindowPaintsAndRefusesToCloseWhileTheUpdateWrites) {
  install_beside_program();
  auto controller = std::make_shared<sim::Px720>();
  controller->set_flash(sim::make_synthetic_firmware(kVersion01));
  // About 4600 SPI data transfers in an update: a stop every 700 gives six.
  auto stepped = std::make_shared<SteppedController>(controller, 700);
  bus_.attach(1, 2, stepped);
  write_default_image(kVersion02);
  testing::ModalAnswerer answerer;
  const std::string kArrival9 = "--- OnDeviceChange=8000, 9";
  std::vector<QString> statuses;  // as the window showed them at each stop
  bool close_tried = false;
  bool open_after_close = false;
  bool painted_at_every_stop = true;
  run_app([&](QDialog& dialog) {
    dialog.show();
    PaintCounter counter(dialog);
    // The update ends with its message box, after a refusal's box if any.
    const auto ended = [&] { return answerer.seen().size() == (close_tried ? 2u : 1u); };
    click(dialog, app::IDC_UPDATE_NOW);
    EXPECT_FALSE(enabled(dialog, app::IDC_REFRESH));
    while (!ended()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return stepped->stopped() || ended(); }, kUpdateBoundMs));
      if (!stepped->stopped()) {
        break;
      }
      // The update's thread is held inside a transfer: the window still paints.
      const int paints = counter.paints;
      dialog.update();
      painted_at_every_stop &=
          QTest::qWaitFor([&] { return counter.paints > paints; }, kUpdateBoundMs);
      statuses.push_back(text_of(dialog, app::IDC_UPDATE_STATUS));
      if (statuses.size() == 1) {
        // A device notification waits until the update has ended.
        notifications_->push({platform::devnotify::kDeviceArrival, 9});
        testing::process_events();
        EXPECT_EQ(trace_.debug_text().find(kArrival9), std::string::npos);
      }
      if (!close_tried && statuses.back().startsWith(QStringLiteral("programming"))) {
        // The status is drawn as text, legibly, while the flash is written.
        const QImage shot = dialog.grab().toImage();
        shot.save(QDir(QStringLiteral(KESTREL_SCREENSHOT_DIR)).filePath("kestrel_updating.png"));
        const QWidget* status = find_control(dialog, app::IDC_UPDATE_STATUS);
        EXPECT_GE(testing::count_glyphs(shot, status->geometry()).runs, 8);
        close_tried = true;
        dialog.close();
        testing::process_events();
        open_after_close = dialog.isVisible();
      }
      stepped->go_on();
    }
    EXPECT_TRUE(enabled(dialog, app::IDC_REFRESH));
    EXPECT_EQ(text_of(dialog, app::IDC_UPDATE_STATUS), QString());
    EXPECT_NE(trace_.debug_text().find(kArrival9), std::string::npos);
    // The arrival's detection read the version just written.
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("82.8.9.2"));
    dialog.close();
  });
  EXPECT_TRUE(painted_at_every_stop);
  ASSERT_GE(statuses.size(), 3u);
  // The share done only grows, phase by phase.
  std::vector<int> percents;
  for (const QString& status : statuses) {
    const QStringList words = status.split(QLatin1Char(' '));
    ASSERT_GE(words.size(), 2) << status.toStdString();
    percents.push_back(words[words.size() - 2].toInt());
  }
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.front(), percents.back());
  EXPECT_TRUE(statuses.front().startsWith(QStringLiteral("blank check")))
      << statuses.front().toStdString();
  EXPECT_TRUE(statuses.back().startsWith(QStringLiteral("verifying")))
      << statuses.back().toStdString();

  ASSERT_TRUE(close_tried);
  EXPECT_TRUE(open_after_close);
  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[0].texts,
            QStringList{QString::fromWCharArray(app::kMsgCloseRefusedUpdating)});
  EXPECT_EQ(answerer.seen()[1].texts, QStringList{QString::fromWCharArray(app::kMsgUpdateOk)});
  std::vector<uint8_t> sealed = sim::make_synthetic_firmware(kVersion02);
  usbflash::SealImage(sealed);
  const std::vector<uint8_t> flash = controller->flash();
  ASSERT_GE(flash.size(), sealed.size());
  EXPECT_TRUE(std::equal(sealed.begin(), sealed.end(), flash.begin()));
}

TEST_F(KestrelWindowTest, DeviceNotificationsReachTheDialogThroughTheEventLoop) {
  write_default_image(kVersion02);
  run_app([this](QDialog& dialog) {
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("N/A"));
    attach_controller(kVersion01);
    notifications_->push({platform::devnotify::kDeviceArrival, 7});
    testing::process_events();
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("82.8.9.1"));
    EXPECT_TRUE(enabled(dialog, app::IDC_UPDATE_NOW));

    notifications_->push({platform::devnotify::kDeviceRemoveComplete, 8});
    testing::process_events();
    EXPECT_EQ(text_of(dialog, app::IDC_CUR_VERSION), QStringLiteral("N/A"));
    EXPECT_FALSE(enabled(dialog, app::IDC_UPDATE_NOW));
    dialog.close();
  });
  EXPECT_TRUE(trace_.debug_text().find("--- OnDeviceChange=8000, 7") != std::string::npos);
}

}  // namespace
}  // namespace kestrel::qt
