/*
 * Tests how CKestrelDlg starts up, what it writes to the debug trace, how it picks captions from
 * Config.ini, and how it answers system commands, paints, logs and closes. Every test builds on
 * KestrelFixture, which keeps the window, USB bus, program folder, registry and trace in memory.
 * start() constructs the dialog against that window and runs its initialisation, and the tests
 * then read controls back by ID. Table-driven tests share one fixture across all their cases, so
 * each case first clears what the previous one left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/component_objects.h"
#include "app/kestrel_ids.h"
#include "platform/text/text.h"
#include "tests/app/kestrel_fixture.h"

namespace app::testing {
namespace {

class DialogStartTest : public KestrelFixture {};

// Update Now is enabled only when both a controller version and an image version are known and
// their four bytes differ, whichever of the two is newer; a missing side shows "N/A" and leaves
// the button disabled.
TEST_F(DialogStartTest, ShowsVersionsAndOffersUpdateOnlyWhenTheyDiffer) {
  // Each case names the controller's version (none means no controller is attached), the image's
  // version (none means no file is written), the texts expected in the current and new version
  // fields, and whether updating is offered.
  struct Case {
    const char* name;
    std::optional<Version> device;
    std::optional<Version> image;
    const wchar_t* current;
    const wchar_t* next;
    bool enabled;
  } cases[] = {
      {"nothing", {}, {}, L"N/A", L"N/A", false},
      {"image only", {}, kVersion02, L"N/A", L"82.8.9.2", false},
      {"device only", kVersion01, {}, L"82.8.9.1", L"N/A", false},
      {"older device", kVersion01, kVersion02, L"82.8.9.1", L"82.8.9.2", true},
      {"same version", kVersion02, kVersion02, L"82.8.9.2", L"82.8.9.2", false},
      {"newer device", Version{0x82, 0x08, 0x09, 0x03}, kVersion02, L"82.8.9.3", L"82.8.9.2", true},
      // Equal when read as BCD (0x0A and 0x10 both give 10), different as bytes.
      {"raw bytes", Version{0x82, 0x08, 0x09, 0x0A}, Version{0x82, 0x08, 0x09, 0x10}, L"82.8.9.a",
       L"82.8.9.10", true},
      {"image without version", kVersion01, Version{0, 0, 0, 0}, L"82.8.9.1", L"N/A", false},
  };
  // The fixture is built once for the whole loop, so every case detaches the previous controller,
  // empties the program folder and replaces the window; without this, an earlier case's device or
  // image would leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus_.detach_all();
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directory(folder_.path());
    window_ = ui::MemoryDialogWindow();
    if (c.device)
      attach_controller(*c.device);
    // No image file means an expected path of "", which both the path field and firmware_path()
    // are checked against below.
    std::string image = c.image ? write_default_image(*c.image) : std::string();

    CKestrelDlg& dialog = start();
    EXPECT_EQ(text(IDC_CUR_VERSION), c.current);
    EXPECT_EQ(text(IDC_NEW_VERSION), c.next);
    EXPECT_EQ(text(IDC_FW_PATH), platform::text::widen(image));
    EXPECT_EQ(dialog.firmware_path(), platform::text::widen(image));
    EXPECT_EQ(update_enabled(), c.enabled);
    EXPECT_EQ(dialog.device_present(), c.device.has_value());
    // The title, the empty progress bar and its range of 200 are the same in every case.
    EXPECT_EQ(window_.window_text(), L"PX720 FW Update Tool V0.0.0.7");
    EXPECT_EQ(window_.progress_pos(IDC_PROGRESS), 0);
    EXPECT_EQ(window_.control(IDC_PROGRESS).range_upper, 200);
  }
}

// Each listed line must appear somewhere in the captured debug output; their order is not checked.
TEST_F(DialogStartTest, WritesItsVersionTraces) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  CKestrelDlg& dialog = start();
  EXPECT_EQ(dialog.update_fw_version(), 0x52080902u);
  for (const char* line :
       {"FW AP start:20140811\n", "InqueryData[0x28]=82, 8, 9, 1", "VendorID:2109, ProductID:102",
        "AP The QRT device is detected\n", "Get TheBinFileVersion()", "@@ m_ChipID = 0x00",
        "@@ BIN_pVersion = 0x82,0x08,0x09,0x02", "@@ BIN_BCDVer = 82, 8, 9, 2",
        "@@ SPI_Version = 130, 8, 9, 1", "AP UpdateFWVersion:52080902\n"})
    EXPECT_TRUE(trace_->has_debug(line)) << line;
}

// A controller that stalls, or answers without enough data, on the request named in the fault rule
// still counts as present; its version reads as zero, which differs from the image's, so the
// update is offered.
TEST_F(DialogStartTest, ControllerThatDoesNotAnswerTheVersionCountsAsVersionZero) {
  using Action = sim::Px720Faults::Rule::Action;
  // An answer without data, or with too few bytes, is no version either.
  for (Action action : {Action::kStall, Action::kNoData, Action::kShortData}) {
    SCOPED_TRACE(static_cast<int>(action));
    bus_.detach_all();
    window_ = ui::MemoryDialogWindow();
    auto controller = attach_controller(kVersion02);
    // attach_controller returns the simulated controller so that faults can be set on it before
    // start() queries it.
    controller->set_faults({{{action, 0xE2, 0}}, 0});
    write_default_image(kVersion02);
    CKestrelDlg& dialog = start();
    EXPECT_TRUE(dialog.device_present());
    EXPECT_EQ(text(IDC_CUR_VERSION), L"N/A");
    EXPECT_THAT(std::vector<uint8_t>(dialog.spi_version(), dialog.spi_version() + 4),
                ::testing::ElementsAre(0, 0, 0, 0));
    EXPECT_TRUE(update_enabled());
    // The last log line is the update-version trace, so the start runs to its end despite the
    // failed read.
    EXPECT_EQ(dialog.last_log(), L"AP UpdateFWVersion:52080902\n");
  }
}

// The default image carries the controller's own version, which alone would leave updating
// disabled; the enabled button shows that the file passed in the settings, holding kVersion02, is
// the one read.
TEST_F(DialogStartTest, ImageOptionReplacesTheDefaultFile) {
  attach_controller(kVersion01);
  write_default_image(kVersion01);
  std::vector<uint8_t> image = sim::make_synthetic_firmware(kVersion02);
  std::string other =
      folder_.write("other.bin", {reinterpret_cast<const char*>(image.data()), image.size()})
          .string();
  start({platform::text::widen(other)});
  EXPECT_EQ(text(IDC_FW_PATH), platform::text::widen(other));
  EXPECT_TRUE(update_enabled());
}

TEST_F(DialogStartTest, FillsTheFlashTypeListAndSystemMenu) {
  CKestrelDlg& dialog = start();
  std::vector<std::wstring> entries;
  for (int i = 0; i < window_.list_count(IDC_FLASH_TYPE); ++i)
    entries.push_back(window_.list_text(IDC_FLASH_TYPE, i));
  // The flash-type list holds four entries in this order with the first selected, and spi_index()
  // follows that selection.
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"Default", L"SST", L"MXIC 25L512E", L"ATMEL"}));
  EXPECT_EQ(window_.list_selection(IDC_FLASH_TYPE), 0);
  EXPECT_EQ(dialog.spi_index(), 0);
  // The system menu gets an entry with ID 0, then the About entry with ID 0x10, the command that
  // OnSysCommand answers in a later test.
  ASSERT_EQ(window_.system_menu().size(), 2u);
  EXPECT_EQ(window_.system_menu()[0].first, 0u);
  EXPECT_EQ(window_.system_menu()[1],
            std::make_pair(0x10u, std::wstring(L"&About PX9306 FWUpdate...")));
  EXPECT_EQ(window_.icon(true), ui::IconHandle{128});
  EXPECT_EQ(window_.icon(false), ui::IconHandle{128});
  // The component is not registered: both objects stay null, silently.
  EXPECT_EQ(component_objects().ctrl, nullptr);
  EXPECT_EQ(component_objects().ctrl2, nullptr);
  // No message box appears even though the component objects could not be created.
  EXPECT_TRUE(window_.message_boxes().empty());
}

// The class counts as registered once CLSID\<class ID>\InprocServer32 exists in the in-memory
// registry with its default value naming the library.
TEST_F(DialogStartTest, CreatesBothComponentObjectsWhenTheClassIsRegistered) {
  namespace reg = platform::registry;
  reg::Key class_key;
  reg::Key server_key;
  ASSERT_EQ(
      registry_.create_key(reg::HKEY_CLASSES_ROOT, std::string("CLSID\\") + OSPREY_CLSID_STRING,
                           reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &class_key),
      reg::ERROR_SUCCESS);
  ASSERT_EQ(registry_.create_key(class_key, "InprocServer32", reg::REG_OPTION_NON_VOLATILE,
                                 reg::KEY_ALL_ACCESS, &server_key),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(registry_.set_value(server_key, "", reg::Value::sz(OSPREY_LIBRARY)),
            reg::ERROR_SUCCESS);

  start();
  ASSERT_NE(component_objects().ctrl, nullptr);
  ASSERT_NE(component_objects().ctrl2, nullptr);
  void* other = nullptr;
  EXPECT_EQ(component_objects().ctrl->QueryInterface(IID_IOspreyCtrl2, &other), E_NOINTERFACE)
      << "each object is of its own class";
  // Creating the objects leaves the version field at "N/A", since no controller is attached.
  EXPECT_EQ(text(IDC_CUR_VERSION), L"N/A");
  EXPECT_TRUE(window_.message_boxes().empty());

  // A later start with the class gone drops the objects it held.
  ASSERT_EQ(registry_.delete_key(server_key, ""), reg::ERROR_SUCCESS);
  // The first dialog is destroyed before the second is constructed, so only the new start decides
  // what the objects hold.
  dialog_.reset();
  start();
  EXPECT_EQ(component_objects().ctrl, nullptr);
  EXPECT_EQ(component_objects().ctrl2, nullptr);
}

TEST_F(DialogStartTest, SystemCommandsAndPainting) {
  CKestrelDlg& dialog = start();
  // 0x10 and 0x13 both open the About box because the low four bits are masked off; 0xF060 is
  // passed to default handling, giving two About boxes and one default command.
  dialog.OnSysCommand(0x10, 0);
  dialog.OnSysCommand(0x13, 0);  // the low four bits belong to the system
  dialog.OnSysCommand(0xF060, 0);
  EXPECT_EQ(window_.about_boxes_shown(), 2);
  EXPECT_EQ(window_.default_system_commands(), std::vector<uint32_t>{0xF060});

  // A dialog that is not minimised leaves painting to the default handler.
  dialog.OnPaint();
  EXPECT_EQ(window_.default_paints, 1);
  // When minimised, the dialog draws its drag icon centred in the client area: (101 - 32 + 1) / 2
  // = 35 and (60 - 32 + 1) / 2 = 14 in integer division.
  window_.minimized = true;
  window_.client = {101, 60};
  window_.icon_size = {32, 32};
  dialog.OnPaint();
  ASSERT_EQ(window_.icon_draws.size(), 1u);
  EXPECT_EQ(window_.icon_draws[0].x, 35);
  EXPECT_EQ(window_.icon_draws[0].y, 14);
  EXPECT_EQ(window_.icon_draws[0].icon, dialog.OnQueryDragIcon());
}

// DebugLog formats into at most 255 characters: 300 'x' followed by '|' are cut to the first 255
// 'x', and that cut text is both kept as last_log() and written to the debug trace.
TEST_F(DialogStartTest, DebugLogKeepsAtMost255Characters) {
  CKestrelDlg& dialog = start();
  std::wstring long_text(300, L'x');
  dialog.DebugLog(L"%ls|", long_text.c_str());
  EXPECT_EQ(dialog.last_log(), std::wstring(255, L'x'));
  EXPECT_TRUE(trace_->has_debug(std::string(255, 'x')));
  // A later short call replaces last_log() rather than appending to it.
  dialog.DebugLog(L"%d items\n", 3);
  EXPECT_EQ(dialog.last_log(), L"3 items\n");
}

// One language case: the Config.ini contents (none means no file), the language name read from
// them, the three caption texts and the two button texts expected.
struct LanguageCase {
  const char* name;
  std::optional<std::string> config;
  const wchar_t* language;
  const wchar_t* labels[3];
  const wchar_t* update_now;
  const wchar_t* refresh;
};

class LanguageTest : public KestrelFixture {};

TEST_F(LanguageTest, CaptionsFollowTheLanguageFile) {
  const std::string translated =
      "[eng]\nStaticText0=Jetzt:\nStaticText1=Neu:\nStaticText2=Datei\nUpdateNow=Los\n"
      "Refresh=Suchen\n";
  // Without a file or a Language key, the language is empty, the captions are emptied and the
  // buttons keep their names. "ENG" keeps the template captions even beside an [eng] section. Any
  // other name selects its section compared without case, and the first of two such sections wins.
  // A missing key empties its caption or leaves a button's name, and quotes and spaces around the
  // value are dropped.
  LanguageCase cases[] = {
      {"no file", {}, L"", {L"", L"", L""}, L"UpdateNow", L"Refresh"},
      {"no language key", "[Setting]\nOther=1\n", L"", {L"", L"", L""}, L"UpdateNow", L"Refresh"},
      {"ENG keeps the template",
       "[Setting]\nLanguage=ENG\n" + translated,
       L"ENG",
       {L"Current Version:", L"New Version:", L"New FW Path"},
       L"UpdateNow",
       L"Refresh"},
      {"eng is another language, its section found without case",
       "[Setting]\nLanguage=eng\n" + translated,
       L"eng",
       {L"Jetzt:", L"Neu:", L"Datei"},
       L"Los",
       L"Suchen"},
      {"missing keys",
       "[SETTING]\nlanguage = \"Deutsch\"\n[deutsch]\nStaticText0=Jetzt:\nStaticText2=Datei\n",
       L"Deutsch",
       {L"Jetzt:", L"", L"Datei"},
       L"UpdateNow",
       L"Refresh"},
      {"names without case in any script, the first of two sections",
       "[Setting]\nLanguage=Fran\xc3\xa7\x61is\n[FRAN\xc3\x87\x41IS]\nStaticText0=Actuelle :\n"
       "UpdateNow=Mettre \xc3\xa0 jour\n[fran\xc3\xa7\x61is]\nStaticText0=Later\nRefresh=Later\n",
       L"Fran\u00e7ais",
       {L"Actuelle :", L"", L""},
       L"Mettre \u00e0 jour",
       L"Refresh"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only Config.ini is removed between cases, since no case writes anything else into the
    // folder.
    std::filesystem::remove(folder_.path() / "Config.ini");
    window_ = ui::MemoryDialogWindow();
    if (c.config)
      write_config(*c.config);
    CKestrelDlg& dialog = start();
    EXPECT_EQ(dialog.language(), c.language);
    EXPECT_EQ(text(IDC_CUR_VERSION_CAPTION), c.labels[0]);
    EXPECT_EQ(text(IDC_NEW_VERSION_CAPTION), c.labels[1]);
    EXPECT_EQ(text(IDC_FW_PATH_CAPTION), c.labels[2]);
    EXPECT_EQ(text(IDC_UPDATE_NOW), c.update_now);
    EXPECT_EQ(text(IDC_REFRESH), c.refresh);
    // The title does not change with the language.
    EXPECT_EQ(window_.window_text(), L"PX720 FW Update Tool V0.0.0.7");
  }
}

class CloseTest : public KestrelFixture {};

// On close, the uninstaller beside the program is started only when an update has succeeded and
// the file exists.
TEST_F(CloseTest, StartsTheUninstallerBesideTheProgramOnlyAfterASuccess) {
  struct Case {
    const char* name;
    bool update;
    bool uninstaller_present;
    bool started;
  } cases[] = {
      {"no update", false, true, false},
      {"update, uninstaller there", true, true, true},
      {"update, no uninstaller", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started_.clear();
    bus_.detach_all();
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directory(folder_.path());
    window_ = ui::MemoryDialogWindow();
    attach_controller(kVersion01);
    write_default_image(kVersion02);
    if (c.uninstaller_present)
      folder_.write("unins000.exe", "#!/bin/sh\n");
    CKestrelDlg& dialog = start();
    if (c.update) {
      dialog.OnBnClickedUpdateNow();
      // ASSERT stops the case when the update did not finish, since the close outcome would then
      // not be the one the case expects.
      ASSERT_TRUE(dialog.update_done());
    }
    dialog.OnClose();
    EXPECT_TRUE(window_.ended());
    // started_ records the paths the dialog asks to start; program_folder() is joined directly to
    // the file name.
    EXPECT_EQ(started_, c.started ? std::vector<std::string>{program_folder() + "unins000.exe"}
                                  : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace app::testing
