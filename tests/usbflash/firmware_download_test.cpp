/*
 * Drives Libusb_FW_DL against a simulated Px720 controller set up by SimFixture. Each test runs a
 * download in update, CRC-file or backup mode and checks several results: the result code, the
 * traced lines, the controller's flash, the files left in the test directory, and the recorded
 * control transfers, counted by bRequest. Fault rules stall, empty or shorten the nth transfer of
 * a given request, and flash faults model stuck bits or programs that do not stick. Two tests also
 * pass a DownloadListener to watch progress and file failures. Each test must clear the captured
 * lines and transfers between runs so that only the latest run is checked.
 */
#include "usbflash/firmware_download.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "common/px720/image_layout.h"
#include "tests/usbflash/sim_fixture.h"

namespace usbflash::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

// 0xC000 is 49152 bytes, or 1536 chunks of 32 bytes, the unit that reads, programs and compares
// use below.
constexpr size_t kArea = 0xC000;
const char* const kBannerEdge = "\t@@@@@@@@@@@@@@@@@@@@@@@@@@@@@";

// Output longer than 159 characters is cut by snprintf.
std::string format(const char* pattern, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// The expected on-flash form of an image: zero-padded or cut to kArea, then passed through
// SealImage.
std::vector<uint8_t> sealed(std::vector<uint8_t> image) {
  image.resize(kArea, 0);
  SealImage(image);
  return image;
}

std::vector<uint8_t> area_of(const std::vector<uint8_t>& flash) {
  return {flash.begin(), flash.begin() + kArea};
}

class Download : public SimFixture {
 protected:
  // The Px720 starts with the synthetic image ending in 0x01 (see the ATMEL test). This image
  // differs only in its last version byte, so a successful update is visible in what the
  // controller reports.
  Download() {
    px_ = attach_px720();
    image_ = sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02});
    write("fw.bin", image_);
  }

  int32_t download(uint8_t mode, uint8_t spi_type = 0, const std::string& file = "fw.bin") {
    // After every call, success or failure, no device handle may remain open.
    int32_t result = Libusb_FW_DL(mode, wpath(file), spi_type);
    EXPECT_EQ(bus_.open_handles(), 0);
    return result;
  }

  bool has_failure_banner() const {
    auto l = lines();
    // True only when the three banner lines appear consecutively.
    auto it = std::search(l.begin(), l.end(), kBanner.begin(), kBanner.end());
    return it != l.end();
  }

  std::vector<uint8_t> file(const std::string& name) const {
    // Reads at most 1 MiB; a file that cannot be read compares as an empty vector.
    return platform::files::read_file(path(name), 1 << 20).value_or(std::vector<uint8_t>{});
  }

  const std::vector<std::string> kBanner = {kBannerEdge, "          FW_DL_New FAIL", kBannerEdge};
  std::shared_ptr<sim::Px720> px_;
  std::vector<uint8_t> image_;
};

TEST_F(Download, UpdateWritesVerifiesAndTracesEveryStep) {
  const auto& img = image_;
  std::vector<std::string> expected = {
      "---CALL: Libusb_FW_DL(0) Mode:1---",
      "->dev->filename=002",
      "\tsuccess: device 2109:0102 opened",
      "  CALL Firmware_Download_New, Mode=1, SPI_Type=0",
      "  SPI_Cmd=9F, 06, 01, C7, 03, 05, 02, 20",
      "  TotalFWPath=" + path("fw.bin"),
      "CALL_Read_Register[0x0003]\n",
      "  Register = 0x00",
      "Original Reg[3]=00",
      "Changed Reg[3]=44",
      "CALL Write_Register[0x0003]=0x44\n",
      "CALL_Read_Register[0x0003]\n",
      "  Register = 0x44",
      "\t  Disable #WP OK",
      format("    TotalByte 0xC000, TxBuf[0]:%02X,%02X,%02X,%02X", img[0], img[1], img[2], img[3]),
      format("    CRC-16,      TxBuf[0xBFFC]:%02X,%02X,%02X,%02X", img[0xBFFC], img[0xBFFD],
             img[0xBFFE], img[0xBFFF]),
      "\tSPI_Status_1 = 0x00",
      "  SPI_Chip_Erase",
      "  Wait_Cnt=4\n",
      "  SPI_Write_FW",
      format("\tCheck_CtrlDataBuf[0-3]= %X, %X, %X, %X", img[0], img[1], img[2], img[3]),
  };
  // One TxDataBuf line per 0x1000 bytes, 12 lines for the whole area.
  for (size_t a = 0; a < kArea; a += 0x1000)
    expected.push_back(format("    TxDataBuf[0x%04zX]: %02X,%02X,%02X,%02X", a, img[a], img[a + 1],
                              img[a + 2], img[a + 3]));
  expected.insert(expected.end(),
                  {"  SPI_Read_FW", "  SPI_FW_Compare_PASS", "  Use_Time = 3.0 Second"});

  EXPECT_EQ(download(kModeUpdate), kDownloadOk);
  EXPECT_THAT(lines(), ElementsAreArray(expected));
  EXPECT_EQ(area_of(px_->flash()), image_);

  auto sent = transfers();
  // The blank check and the read-back each read all 1536 chunks; there are 1536 programs, and 0xD4
  // is sent 1536 times plus 2.
  EXPECT_EQ(count_of(sent, 0xC4), 2 * 1536);
  EXPECT_EQ(count_of(sent, 0xDC), 1536);
  EXPECT_EQ(count_of(sent, 0xD4), 1538);
  // Register reads and write, one status read, five erase polls, reads and programs.
  EXPECT_EQ(VDR_CMD_Cnt, 3 + 1 + 5 + 3 * 1536);
  for (const auto& t : sent) {
    if (t.setup.bRequest != 0xDC)
      continue;
    // The program address is split across the setup: with address 0x1234, wValue is 0x3402 and
    // wIndex 0x0112. The low bytes of wValue and high bytes of wIndex are the fixed 0x02 and 0x01
    // checked next.
    uint16_t address =
        static_cast<uint16_t>((t.setup.wValue >> 8) | ((t.setup.wIndex & 0xFF) << 8));
    ASSERT_EQ(t.setup.wValue & 0xFF, 0x02);
    ASSERT_EQ(t.setup.wIndex >> 8, 0x01);
    ASSERT_EQ(t.data,
              std::vector<uint8_t>(image_.begin() + address, image_.begin() + address + 32));
  }

  // The controller now reports the new version.
  VendorRequestRecord record{0x80, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
  ASSERT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 1);
  EXPECT_THAT(record, ElementsAre(0x82, 0x08, 0x09, 0x02, 0x21, 0x09, 0x01, 0x02));
}

TEST_F(Download, SstSendsItsEnableInBothStatusSequences) {
  px_->set_options({.chip = sim::FlashChipKind::kSst});
  // The first status write is lost: the latch stays set and the sequence runs again.
  px_->set_faults({.rules = {{sim::Px720Faults::Rule::Action::kStall, 0xD8, 2}}});
  EXPECT_EQ(download(kModeUpdate, 1), kDownloadOk);

  std::vector<uint16_t> status_steps;
  // Collects the status-setting traffic that comes before the first 0xD1. Register traffic (0xE0)
  // is skipped, and each step is packed as request << 8 | wValue, so 0xD8 with 0x50 becomes
  // 0xD850.
  for (const auto& t : transfers()) {
    if (t.setup.bRequest == 0xD1)
      break;
    if (t.setup.bRequest != 0xE0)
      status_steps.push_back(static_cast<uint16_t>(t.setup.bRequest << 8 | t.setup.wValue));
  }
  EXPECT_THAT(status_steps,
              ElementsAre(0xD406, 0xD850, 0xD801, 0xC205, 0xD406, 0xD850, 0xD801, 0xC205, 0xD406));
  auto l = lines();
  auto at = std::find(l.begin(), l.end(), "  SST Special  SPI_WriteEN 0x50");
  ASSERT_NE(at, l.end());
  EXPECT_THAT(
      std::vector<std::string>(at + 1, at + 6),
      ElementsAre("\tSPI_WriteSTS_Error", "\tSPI_Status_1 = 0x1E", "\tRun W_en & W_Sts Again",
                  "\tSST Special  SPI_WriteEN 0x50", "\tSPI_Status_2 = 0x00"));
  // Three status writes and the pause between the sequences, each 1 s; four 500 ms polls.
  EXPECT_THAT(l, Contains("  Use_Time = 7.0 Second"));
}

TEST_F(Download, ChipThatDoesNotKnowTheRowsCommandsFails) {
  // An ATMEL part ignores the default row's erase: it never becomes ready.
  px_->set_options({.chip = sim::FlashChipKind::kAtmel});
  // Recording is off for the failing run, whose erase wait polls 30000 times.
  bus_.set_recording(false);
  EXPECT_EQ(download(kModeUpdate, 0), kDownloadFailed);
  EXPECT_THAT(lines(), Contains("  Erase_Wait_Fail"));
  EXPECT_THAT(lines(), Contains("  Wait_Cnt=30000\n"));
  EXPECT_TRUE(has_failure_banner());
  // The failed erase left the controller's original image in place.
  EXPECT_EQ(area_of(px_->flash()), sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x01}));

  // With its own row the same part takes the image.
  capture_.clear();
  EXPECT_EQ(download(kModeUpdate, 3), kDownloadOk);
  EXPECT_EQ(area_of(px_->flash()), image_);
}

struct FailureCase {
  const char* name;
  std::function<void()> arrange;
  uint8_t spi_type;
  int32_t result;
  const char* line;
  // Whether any program transfer (0xDC) should have been sent before the failure.
  bool programmed;
};

TEST_F(Download, EachFailureEndsWithItsResultBannerAndTime) {
  using Rule = sim::Px720Faults::Rule;
  // Stalls the nth flash read (0xC4). Read 5 falls in the blank check, before any program. Read
  // 1536 + 7 is the seventh of the read-back pass, after every chunk was programmed.
  auto stall_read = [this](uint32_t n) {
    px_->set_faults({.rules = {{Rule::Action::kStall, 0xC4, n}}});
  };
  // The stuck-low bit 0x01 at 0x0123 leaves 0xFE there after the erase, which the blank check
  // reports with its address. SPI type 11 is refused before any chunk is programmed.
  const FailureCase cases[] = {
      {"missing file", [this] { std::filesystem::remove(path("fw.bin")); }, 0, kDownloadFailed,
       "  BinFile Open Error", false},
      {"blank check read", [&] { stall_read(5); }, 0, kDownloadReadError, "\t  FW_Read_Error",
       false},
      {"read-back read", [&] { stall_read(1536 + 7); }, 0, kDownloadReadError, "  FW_Read_Error",
       true},
      {"not blank",
       [this] {
         px_->set_flash_faults({.stuck_low_bits = {{0x0123, 0x01}}});
       },
       0, kDownloadNotBlank, "  SPI_Erase_NOT_0xFF_AT_0x0123, 0xFE", false},
      {"bad SPI type", [] {}, 11, kDownloadFailed, "  SPI_Type 11 Not Supported", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults, the image file (which the first case deletes), captured lines and transfers are all
    // reset, so no case depends on the one before.
    px_->set_faults({});
    px_->set_flash_faults({});
    write("fw.bin", image_);
    c.arrange();
    capture_.clear();
    bus_.clear_transfers();
    EXPECT_EQ(download(kModeUpdate, c.spi_type), c.result);
    auto l = lines();
    EXPECT_THAT(l, Contains(c.line));
    EXPECT_TRUE(has_failure_banner());
    // Even a failure ends with its elapsed-time line.
    EXPECT_EQ(l.back().rfind("  Use_Time = ", 0), 0u);
    EXPECT_EQ(count_of(transfers(), 0xDC) > 0, c.programmed);
  }
}

TEST_F(Download, CompareTracesOnlyDifferencesAtMultiplesOf32) {
  // An image erased-looking everywhere except 0x0021, whose chunk is then lost.
  std::vector<uint8_t> image(kArea, 0xFF);
  // Dropping the second program (0xDC) loses chunk 0x20-0x3F, so 0x0021 reads back as 0xFF. Since
  // 0x21 is not a multiple of 32, the compare fails without an "at" line.
  image[0x0021] = 0x00;
  write("ff.bin", image);
  px_->set_faults({.rules = {{sim::Px720Faults::Rule::Action::kNoData, 0xDC, 2}}});
  EXPECT_EQ(download(kModeUpdate, 0, "ff.bin"), kDownloadCompareError);
  std::string text = capture_.debug_text();
  EXPECT_EQ(text.find("FW Compare Error at"), std::string::npos);
  EXPECT_THAT(lines(), Contains("  FW Compare Error"));
  EXPECT_TRUE(has_failure_banner());

  // A flash that acknowledges but keeps nothing differs everywhere.
  capture_.clear();
  px_->set_faults({});
  px_->set_flash_faults({.stuck_low_bits = {}, .lying_program = true});
  EXPECT_EQ(download(kModeUpdate), kDownloadCompareError);
  std::vector<std::string> at_lines;
  for (const std::string& line : lines())
    if (line.rfind("  FW Compare Error at ", 0) == 0)
      at_lines.push_back(line);
  ASSERT_FALSE(at_lines.empty());
  EXPECT_EQ(at_lines[0], format("  FW Compare Error at 0000, Tx_%02X != Rx_FF", image_[0]));
  for (const std::string& line : at_lines)
    EXPECT_EQ(std::stoul(line.substr(22, 4), nullptr, 16) % 32, 0u) << line;
}

TEST_F(Download, ShortImageIsPaddedAndLongImageCut) {
  std::vector<uint8_t> small(100);
  for (size_t i = 0; i < small.size(); ++i)
    small[i] = static_cast<uint8_t>(i + 1);
  write("small.bin", small);
  EXPECT_EQ(download(kModeUpdate, 0, "small.bin"), kDownloadOk);
  // 100 bytes valued 1 to 100 are zero-padded to the full area before sealing.
  EXPECT_EQ(area_of(px_->flash()), sealed(small));

  std::vector<uint8_t> large(60000);
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<uint8_t>(i * 7);
  write("large.bin", large);
  EXPECT_EQ(download(kModeWriteCrcFile, 0, "large.bin"), kDownloadOk);
  // A 60000-byte image is cut to the first 0xC000 bytes before sealing.
  EXPECT_EQ(file("FWAddCRC.BIN"), sealed({large.begin(), large.begin() + kArea}));
}

TEST_F(Download, CrcFileModeSealsTheImageBesideItAndLeavesTheFlash) {
  std::vector<uint8_t> flash_before = px_->flash();
  EXPECT_EQ(download(kModeWriteCrcFile), kDownloadOk);
  // The synthetic image already carries its seal: the file is the image itself.
  EXPECT_EQ(file("FWAddCRC.BIN"), image_);
  EXPECT_EQ(px_->flash(), flash_before);
  EXPECT_THAT(lines(), Contains("  CreateBINPath=" + path("FWAddCRC.BIN") + "\n"));
  for (const auto& t : transfers())
    EXPECT_EQ(t.setup.bRequest, 0xE0);
  EXPECT_EQ(px_->reg(0x0003), 0x44);

  std::filesystem::remove(path("FWAddCRC.BIN"));
  // A directory in the way of the output name makes creating the file fail.
  std::filesystem::create_directory(path("FWAddCRC.BIN"));
  capture_.clear();
  EXPECT_EQ(download(kModeWriteCrcFile), kDownloadFailed);
  EXPECT_THAT(lines(), Contains("  Create New FWAddCRC Error"));
  EXPECT_TRUE(has_failure_banner());
}

TEST_F(Download, BackupModeSavesTheFlashWithoutTheImageOrRegisters) {
  std::filesystem::remove(path("fw.bin"));
  // The image file was removed first: backup mode does not need it.
  EXPECT_EQ(download(kModeBackup), kDownloadOk);
  EXPECT_EQ(file("BackUpFW.BIN"), area_of(px_->flash()));
  EXPECT_EQ(file("BackUpFW.BIN").size(), kArea);
  auto sent = transfers();
  EXPECT_EQ(count_of(sent, 0xC4), 1536);
  // Flash reads are the only transfers, so no register is read or written.
  EXPECT_EQ(count_of(sent, 0xC4), static_cast<int>(sent.size()));
  EXPECT_THAT(lines(), Contains("  BackUpFWPath=" + path("BackUpFW.BIN")));
  EXPECT_THAT(lines(), Not(Contains("  SPI_FW_Compare_PASS")));

  capture_.clear();
  // With the image path inside a missing directory, the backup file beside it cannot be opened.
  EXPECT_EQ(download(kModeBackup, 0, "absent/fw.bin"), kDownloadFailed);
  EXPECT_THAT(lines(), Contains("  BackUpFile Open Error"));
  EXPECT_TRUE(has_failure_banner());
}

TEST_F(Download, WriteProtectReleaseThatCannotBeReadIsNotWritten) {
  using Rule = sim::Px720Faults::Rule;
  for (uint32_t failing_read : {1u, 3u}) {
    SCOPED_TRACE(failing_read);
    // Each round starts from register 3 cleared, with a fresh fault. Stalling read 1 loses the
    // first read of register 3, so nothing is written. Stalling read 3 loses the check after the
    // write, so one write has gone out but is not reported as OK.
    px_->set_reg(0x0003, 0x00);
    px_->set_faults({.rules = {{Rule::Action::kStall, 0xE0, failing_read}}});
    capture_.clear();
    bus_.clear_transfers();
    download(kModeWriteCrcFile);
    EXPECT_THAT(lines(), Contains("\t  Disable #WP Fail"));
    EXPECT_THAT(lines(), Not(Contains("\t  Disable #WP OK")));
    int writes = 0;
    for (const auto& t : transfers())
      writes += t.setup.bRequest == 0xE0 && t.setup.bmRequestType == 0x40;
    EXPECT_EQ(writes, failing_read == 1 ? 0 : 1);
  }
}

TEST_F(Download, WriteProtectReleaseKeepsTheRegistersOtherBits) {
  // 0x81 with 0x44 set gives 0xC5, so the bits already set in the register survive.
  px_->set_reg(0x0003, 0x81);
  EXPECT_EQ(download(kModeUpdate), kDownloadOk);
  EXPECT_THAT(lines(), Contains("Original Reg[3]=81"));
  EXPECT_THAT(lines(), Contains("Changed Reg[3]=C5"));
  EXPECT_EQ(px_->reg(0x0003), 0xC5);
}

TEST_F(Download, ShortFlashReadFailsTheBackupAndKeepsTheOldFile) {
  using Rule = sim::Px720Faults::Rule;
  write("BackUpFW.BIN", {'o', 'l', 'd'});
  for (Rule::Action action : {Rule::Action::kShortData, Rule::Action::kNoData}) {
    // Read 700 comes back short or empty in the middle of the backup, and the file that was
    // already there must keep its old content.
    px_->set_faults({.rules = {{action, 0xC4, 700}}});
    capture_.clear();
    EXPECT_EQ(download(kModeBackup), kDownloadReadError);
    EXPECT_THAT(lines(), Contains("\tSPI_Read_Error"));
    EXPECT_TRUE(has_failure_banner());
    EXPECT_EQ(file("BackUpFW.BIN"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // Without an old file, none is left behind.
  std::filesystem::remove(path("BackUpFW.BIN"));
  px_->set_faults({.rules = {{Rule::Action::kShortData, 0xC4, 1536}}});
  EXPECT_EQ(download(kModeBackup), kDownloadReadError);
  EXPECT_FALSE(std::filesystem::exists(path("BackUpFW.BIN")));
  // Only fw.bin remains, so a failed backup leaves no partial or temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(Download, ShortReadDuringTheUpdateIsAReadError) {
  // Read 1536 + 3 falls in the read-back pass, after programming.
  px_->set_faults({.rules = {{sim::Px720Faults::Rule::Action::kShortData, 0xC4, 1536 + 3}}});
  EXPECT_EQ(download(kModeUpdate), kDownloadReadError);
  EXPECT_THAT(lines(), Contains("  FW_Read_Error"));
}

TEST_F(Download, StatusPollWithoutDataIsNoReadyAnswer) {
  // Status reads: one after the status write, then the erase wait: three
  // busy polls, one ready, then one that brings no byte.
  px_->set_faults({.rules = {{sim::Px720Faults::Rule::Action::kNoData, 0xC2, 6}}});
  EXPECT_EQ(download(kModeUpdate), kDownloadOk);
  // Two real ready answers in a row after the empty one.
  EXPECT_EQ(count_of(transfers(), 0xC2), 8);
}

TEST_F(Download, OutputFilesReplaceALinkInsteadOfWritingThroughIt) {
  write("victim", {'k', 'e', 'e', 'p'});
  for (const char* name : {"FWAddCRC.BIN", "BackUpFW.BIN"}) {
    SCOPED_TRACE(name);
    // Each output name starts as a link to victim; the run must put a regular file of the full
    // area there and leave victim untouched.
    std::filesystem::create_symlink(path("victim"), path(name));
    EXPECT_EQ(download(std::string(name) == "FWAddCRC.BIN" ? kModeWriteCrcFile : kModeBackup),
              kDownloadOk);
    EXPECT_FALSE(std::filesystem::is_symlink(path(name)));
    EXPECT_EQ(file(name).size(), kArea);
  }
  EXPECT_EQ(file("victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(Download, ImageThatIsNotARegularFileIsRefusedAtOnce) {
  // Opening a FIFO that has no writer would block, so the image must be refused before any open.
  ASSERT_EQ(::mkfifo(path("fifo.bin").c_str(), 0600), 0);
  struct Listener final : DownloadListener {
    void progress(DownloadPhase, uint32_t, uint32_t) override {}
    void file_failed(const std::string& path, const platform::files::FileOutcome& why) override {
      failure = path + ": " + why.describe();
    }
    std::string failure;
  } listener;
  EXPECT_EQ(Libusb_FW_DL(kModeWriteCrcFile, wpath("fifo.bin"), 0, &listener), kDownloadFailed);
  EXPECT_EQ(listener.failure, path("fifo.bin") + ": a FIFO, not a regular file");
  EXPECT_THAT(lines(), Contains("  BinFile Open Error"));
  EXPECT_FALSE(std::filesystem::exists(path("FWAddCRC.BIN")));
}

TEST_F(Download, ProgressCoversEveryPhaseByBytes) {
  struct Listener final : DownloadListener {
    void progress(DownloadPhase phase, uint32_t done, uint32_t total) override {
      EXPECT_EQ(total, kArea);
      // Within a phase, done never goes backwards; a new phase is recorded only when it differs
      // from the last one.
      EXPECT_TRUE(steps.empty() || steps.back().first != phase || steps.back().second <= done);
      if (steps.empty() || steps.back().first != phase)
        phases.push_back(phase);
      steps.emplace_back(phase, done);
    }
    void file_failed(const std::string&, const platform::files::FileOutcome&) override {}
    std::vector<DownloadPhase> phases;
    std::vector<std::pair<DownloadPhase, uint32_t>> steps;
  } listener;
  EXPECT_EQ(Libusb_FW_DL(kModeUpdate, wpath("fw.bin"), 0, &listener), kDownloadOk);
  EXPECT_THAT(listener.phases, ElementsAre(DownloadPhase::kErase, DownloadPhase::kBlankCheck,
                                           DownloadPhase::kProgram, DownloadPhase::kReadBack));
  // Every chunk of the three passes over the area is reported.
  EXPECT_EQ(listener.steps.size(), 2u + 3u * (1 + kArea / 32));
  EXPECT_EQ(listener.steps.back().second, kArea);
}

TEST_F(Download, ElapsedTimeIsRightAcrossTheHour) {
  // The simulated clock starts half a second before the hour, so the run crosses it and the
  // elapsed time must still come out as 3.0 seconds.
  clock_.set_local_time({2026, 12, 16, 10, 59, 59, 500});
  EXPECT_EQ(download(kModeUpdate), kDownloadOk);
  EXPECT_EQ(lines().back(), "  Use_Time = 3.0 Second");
}

}  // namespace
}  // namespace usbflash::testing
