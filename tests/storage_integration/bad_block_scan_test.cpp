// The bad block scan through the public interface against the simulated
// flash drive's NAND model: verdicts, counters, registers, erases, the
// record file and the bad block list stored on the flash.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osprey.h"
#include "platform/progress/progress.h"
#include "platform/trace/trace.h"
#include "sim/storage/flash_drive.h"
#include "sim/storage/storage_commands.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

using sim::storage::CommandKind;
using sim::storage::FaultKind;
using sim::storage::FlashDrive;
using sim::storage::FlashDriveState;
using sim::storage::NandArray;
using sim::storage::NandGeometry;
using sim::storage::RegisterWrite;
using Bytes = std::vector<uint8_t>;

// Slot of the handle table that SetUp opens the flash disk at, that every scan passes and that
// TearDown closes; the two register addresses after it are the ones each scan may write.
constexpr BYTE kIndex = 2;
constexpr uint16_t kEncryption = 0x2809;
constexpr uint16_t kFlashAccess = 0x2600;

// Chip enable goes in bits 28 and up and channel in bits 24 to 27, and the block's first row fills
// the low bits; `*` and `<<` bind tighter than `|`, so the product is formed first. For example,
// ce 0, ch 1, block 3 at 128 pages gives 0x01000000 | 384 = 0x01000180, which is the record file's
// third line.
uint32_t row_of(uint8_t ce, uint8_t ch, uint32_t block, uint32_t pages) {
  return block * pages | uint32_t{ce} << 28 | uint32_t{ch} << 24;
}

// SetUp puts one simulated flash drive on the machine, starts recording its commands, installs the
// machine, creates the control object and opens the disk at kIndex; TearDown frees any map set a
// test left in set_ and closes that path.
class BadBlockScan : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = machine_.add_flash_drive();
    drive_->record_commands();
    machine_.install();
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
    // Every slot starts as INVALID_HANDLE_VALUE, so only the open at kIndex can supply a usable
    // handle.
    handles_.fill(INVALID_HANDLE_VALUE);
    ASSERT_EQ(ctrl_->OpenDiskPathBySymbolicName(table(), kIndex, discovery_test::kFlashDiskName),
              1);
  }
  void TearDown() override {
    // A test that frees the set itself also nulls set_, so the set is never deleted twice.
    if (set_ != nullptr)
      ctrl_->DeleteUFDBlockMap(set_);
    ctrl_->CloseDiskPath(table(), kIndex);
  }

  HANDLE* table() { return handles_.data(); }

  // A fresh NAND of `geometry`, prepared by `prepare`, and a map over it.
  template <typename Prepare>
  UFDBlockMap* flash(const NandGeometry& geometry, Prepare prepare) {
    // The NAND is rebuilt from `geometry` before `prepare` runs, so marks and programs from an
    // earlier call are gone.
    drive_->with_state([&](FlashDriveState& s) {
      s.nand = NandArray(geometry);
      prepare(s.nand);
    });
    // One map whose byte count is blocks_per_chip / 8, one bit per block: 1024 blocks give 128
    // entries.
    set_ = ctrl_->CreateUFDBlockMap(1, geometry.ce_count, geometry.ch_count,
                                    geometry.blocks_per_chip / 8);
    // Commands and register writes made while preparing are dropped, so a test sees only what the
    // scan sends.
    drive_->clear_commands();
    drive_->with_state([](FlashDriveState& s) { s.register_writes.clear(); });
    // Kept in set_ for TearDown; tests work on the set's first map.
    return set_->maps[0];
  }

  // Returns the call's result, 1 on success and 0 on failure in these tests; `config` selects
  // options such as the record file (0x80) or the first chip alone (0x10).
  int32_t scan(UFDBlockMap* map, uint16_t pages, BYTE config) {
    return ctrl_->ScanFlashBlock(table(), kIndex, map, pages, 0x1234, config);
  }

  // Blocks whose bit is set, per chip index.
  static std::vector<std::vector<uint32_t>> set_bits(const UFDBlockMap* map) {
    // One list per chip at index ce * chCount + ch, so with two channels bits[1] is CE 0, channel
    // 1.
    std::vector<std::vector<uint32_t>> chips(map->ceCount * map->chCount);
    for (uint8_t ce = 0; ce < map->ceCount; ++ce) {
      for (uint8_t ch = 0; ch < map->chCount; ++ch) {
        // Only the low 16 bits of entries give the byte count; the high bits can carry an extended
        // count, as in the two-die test.
        for (uint32_t block = 0; block < (map->entries & 0xFFFF) * 8; ++block) {
          // Bit block % 8 of byte block / 8, least significant first: block 19 is byte 2, bit 3.
          if (map->bitmaps[ce][ch][block / 8] >> (block % 8) & 1)
            chips[ce * map->chCount + ch].push_back(block);
        }
      }
    }
    return chips;
  }

  size_t commands_of(uint8_t family, uint8_t mode) const {
    const auto commands = drive_->commands();
    // The size check comes before cdb[6] is read, so short command blocks are skipped, not indexed
    // past their end.
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [&](const auto& c) {
      return c.cdb.size() > 6 && c.cdb[0] == 0xEE && c.cdb[1] == family && c.cdb[6] == mode;
    }));
  }

  Bytes page(uint32_t row, size_t bytes = 4096) {
    Bytes out(bytes);
    // Reads the NAND model inside the drive's state, so the read is not a command and is never
    // recorded.
    drive_->with_state([&](const FlashDriveState& s) { s.nand.read(row, out); });
    return out;
  }

  discovery_test::SimulatedDisks machine_;
  std::shared_ptr<FlashDrive> drive_;
  // 256 slots, far more than kIndex needs.
  std::array<HANDLE, 256> handles_{};
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  UFDBlockMapSet* set_ = nullptr;
};

// Two channels of 1024 blocks; pages per block defaults to 64, and other fields keep
// NandGeometry's defaults.
NandGeometry two_channels(uint16_t pages = 64) {
  NandGeometry g;
  g.ch_count = 2;
  g.blocks_per_chip = 1024;
  g.pages_per_block = pages;
  return g;
}

TEST_F(BadBlockScan, FactoryBadBlocksOnSeveralChipsWithTheRecordFile) {
  testing_support::TempFolder dumps;
  // The record is read back from this folder, though the path given below is "/tmp/".
  ScopedEnv dump_dir("QRT_DUMP_DIR", dumps.path().c_str());
  ASSERT_EQ(ctrl_->SetDebugDmpFilePathSS(reinterpret_cast<const char16_t*>(u"/tmp/")), 1);
  UFDBlockMap* map = flash(two_channels(128), [](NandArray& nand) {
    // One first-page mark, one last-page mark and one of both; each kind alone is enough for a
    // block to be bad.
    nand.set_factory_mark(row_of(0, 0, 5, 128), sim::storage::kMarkFirstPage);
    nand.set_factory_mark(row_of(0, 0, 700, 128), sim::storage::kMarkLastPage);
    nand.set_factory_mark(row_of(0, 1, 3, 128), sim::storage::kMarkBoth);
    nand.set_factory_mark(row_of(0, 1, 1023, 128), sim::storage::kMarkFirstPage);
  });
  // Preset high bits; the 0xF1 expected later shows the scan keeps them and sets only the low bits
  // to the page-count code.
  drive_->with_state([](FlashDriveState& s) { s.set_register(kFlashAccess, 0xF0); });

  ASSERT_EQ(scan(map, 128, 0x80), 1);

  const auto bits = set_bits(map);
  EXPECT_EQ(bits[0], (std::vector<uint32_t>{5, 700}));
  EXPECT_EQ(bits[1], (std::vector<uint32_t>{3, 1023}));
  const uint32_t counters[] = {map->counters[0], map->counters[1]};  // packed fields, copied
  EXPECT_EQ(counters[0], 2u);
  EXPECT_EQ(counters[1], 2u);
  drive_->with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.register_at(kEncryption), 0x01) << "the scrambler as it was";
    EXPECT_EQ(s.register_at(kFlashAccess), 0xF1) << "128 pages: code 1";
    // No block was erased or programmed, so factory-bad blocks are only recorded.
    EXPECT_TRUE(s.nand.all_counts().empty()) << "no erase and no program";
    // No register other than these two was written.
    for (const RegisterWrite& w : s.register_writes)
      EXPECT_TRUE(w.address == kEncryption || w.address == kFlashAccess) << w.address;
  });
  EXPECT_EQ(commands_of(0x95, 0x8E), 0u);

  std::ifstream file(dumps.path() / "BadBlockRec.txt");
  std::stringstream text;
  text << file.rdbuf();
  // One line per bad row, then each chip's address (its CE and CH bits only) and count, then a
  // last line with CE and CH counts and the byte count per map (1024 / 8 = 128).
  EXPECT_EQ(text.str(),
            "Bad Block RowAddress: 0x00000280\n"
            "Bad Block RowAddress: 0x00015e00\n"
            "ChipAddress: 0x00000000, Bad Block Count: 2\n"
            "Bad Block RowAddress: 0x01000180\n"
            "Bad Block RowAddress: 0x0101ff80\n"
            "ChipAddress: 0x01000000, Bad Block Count: 2\n"
            "CE: 1, CH: 2, Entry: 128\n");
}

// What is at the record's name stays as it was, and the trace says why no
// record was written; a FIFO is never waited on.
TEST_F(BadBlockScan, RecordFileReplacesNothingButARegularFile) {
  struct Case {
    const char* name;
    const char* cause;
  } const cases[] = {{"link", "a symbolic link, not a regular file"},
                     {"fifo", "a FIFO, not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder dumps;
    ScopedEnv dump_dir("QRT_DUMP_DIR", dumps.path().c_str());
    const auto target = dumps.write("elsewhere", "keep");
    const std::filesystem::path record = dumps.path() / "BadBlockRec.txt";
    // The link points at `target`; the FIFO case makes a named pipe that an open for writing could
    // block on.
    if (std::string_view(c.name) == "link")
      std::filesystem::create_symlink(target, record);
    else
      ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    ASSERT_EQ(ctrl_->SetDebugDmpFilePathSS(reinterpret_cast<const char16_t*>(u"/tmp/")), 1);
    // A blank NAND: the scan itself has nothing to report, so the 0 comes from the record alone.
    UFDBlockMap* map = flash(two_channels(), [](NandArray&) {});
    platform::trace::Capture capture;
    EXPECT_EQ(scan(map, 64, 0x80), 0) << "the record was asked for and not written";
    // The trace names both the path and why it is not a regular file.
    EXPECT_TRUE(capture.has_debug(" Cannot write " + record.string() + ": " + c.cause))
        << capture.debug_text();
    // The target still holds "keep", so the link was not followed.
    std::ifstream kept(target);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep");
    // flash() overwrites set_ without freeing it, so each round frees its own set, and the null
    // keeps TearDown from freeing it again.
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

TEST_F(BadBlockScan, FirstChipOnlyKeepsTheCallersBitsAndCountsThem) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray& nand) {
    nand.set_factory_mark(row_of(0, 0, 9, 64), sim::storage::kMarkBoth);
    nand.set_factory_mark(row_of(0, 1, 9, 64), sim::storage::kMarkBoth);
  });
  // Byte 2, bit 3 of CE 0, channel 0 is block 19; SetUFDBlockMap sets it, though the flash calls
  // the block good.
  ctrl_->SetUFDBlockMap(map, 0, 0, 2, 3, 1);  // block 19, good on the flash
  // Byte 0, bit 1 of channel 1 is block 1; channel 1 is not scanned, so the bit should stay.
  ctrl_->SetUFDBlockMap(map, 0, 1, 0, 1, 1);
  // Both counters preset, so the test can see which one the scan resets.
  map->counters[0] = 40;
  map->counters[1] = 41;

  // Config 0x10 limits the scan to the first chip.
  ASSERT_EQ(scan(map, 64, 0x10), 1);

  const auto bits = set_bits(map);
  // The caller's block 19 stays beside the scanned block 9, and the counter of 2 counts both.
  EXPECT_EQ(bits[0], (std::vector<uint32_t>{9, 19}));
  // The braces copy the packed field into a prvalue, which EXPECT_EQ can take by reference.
  EXPECT_EQ(uint32_t{map->counters[0]}, 2u) << "starts at 0 in each call";
  EXPECT_EQ(bits[1], (std::vector<uint32_t>{1})) << "the second chip is not scanned";
  EXPECT_EQ(uint32_t{map->counters[1]}, 41u);
  // 1024 blocks make two groups of 512, and each group reads four reports: first or last page,
  // scrambler off or on.
  EXPECT_EQ(commands_of(0x51, 0), 8u) << "two groups of four reports";
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 0, 0, 2, 8), 0xFF);
}

TEST_F(BadBlockScan, BadBlockListSpillsOntoTheNextBbInfoPage) {
  // Block 0 is bad, so block 1 is the first good one and holds the list.
  UFDBlockMap* map = flash(two_channels(), [](NandArray& nand) {
    // Channel 0 gets 999 bad blocks (0 and 2 to 999) and channel 1 gets 100 (0 to 99), 1099 in
    // all.
    for (uint32_t block = 0; block < 1000; block += 1)
      if (block != 1)
        nand.mark_bad(row_of(0, 0, block, 64));
    for (uint32_t block = 0; block < 100; ++block)
      nand.mark_bad(row_of(0, 1, block, 64));
  });

  ASSERT_EQ(scan(map, 64, 0x20), 1);

  // Block 1 becomes the BB_INFO block, and its bit is set though it is not in the 1099.
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 0, 0, 0, 1), 1) << "the BB_INFO block is taken";
  EXPECT_EQ(map->counters[0] + map->counters[1], 1099u);
  const uint32_t bb_row = row_of(0, 0, 1, 64);
  const Bytes first = page(bb_row);
  // Each page holds "BadBlockCnt=", a 4-byte big-endian count, then 4-byte big-endian rows from
  // byte 16: (4096 - 16) / 4 = 1020 entries fit, 0x3FC. Block 2's row is 2 * 64 = 0x80.
  EXPECT_EQ(std::string(first.begin(), first.begin() + 12), "BadBlockCnt=");
  EXPECT_EQ(Bytes(first.begin() + 12, first.begin() + 24),
            (Bytes{0, 0, 0x03, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0x80}))
      << "1020 entries, the first the row of block 0, then block 2";
  // Chip 0's 999 entries come first, so entries 1000 to 1020 are chip 1's blocks 0 to 20; block
  // 20's row is 0x01000000 | 20 * 64 = 0x01000500.
  EXPECT_EQ(Bytes(first.end() - 4, first.end()), (Bytes{0x01, 0x00, 0x05, 0x00}))
      << "entry 1020 is chip 1's block 20: the page is full";

  // The second page holds the remaining 1099 - 1020 = 79 entries, starting at block 21, row
  // 0x01000540.
  const Bytes second = page(bb_row + 1);
  EXPECT_EQ(Bytes(second.begin() + 12, second.begin() + 20),
            (Bytes{0, 0, 0, 79, 0x01, 0x00, 0x05, 0x40}));
  // Past the last entry the page keeps the erased value 0xFF.
  EXPECT_TRUE(
      std::all_of(second.begin() + 16 + 4 * 79, second.end(), [](uint8_t b) { return b == 0xFF; }));
  Bytes spare(6);
  // Spare bytes of the list's second page.
  drive_->with_state([&](const FlashDriveState& s) { s.nand.read_spare(bb_row + 1, spare); });
  EXPECT_EQ(std::string(spare.begin(), spare.end()), "BBISYS");
  EXPECT_EQ(page(bb_row + 2)[0], 0xFF) << "nothing past the second page";

  // Later scans see the BB_INFO block as a system block.
  Bytes report(512);
  // Report for the group at row 0; byte 1 is block 1's status.
  drive_->with_state([&](const FlashDriveState& s) { s.nand.block_status(0, report, true); });
  EXPECT_EQ(report[1], sim::storage::kBlockSystem);
}

TEST_F(BadBlockScan, SystemBlockAndScramblerMismatchErase) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray& nand) {
    const Bytes data(4096, 0x5A);
    const uint8_t isp[] = {'I', 'S', 'P', 0, 0, 0};
    // Block 7 of chip 0 carries "ISP" in its spare, which makes it a system block.
    nand.program(row_of(0, 0, 7, 64), data, isp);
    // Written with the scrambler off while the drive runs with it on.
    nand.program(row_of(0, 1, 11, 64), data, {}, false);
  });
  testing_support::TempFolder dumps;
  ScopedEnv dump_dir("QRT_DUMP_DIR", dumps.path().c_str());
  ASSERT_EQ(ctrl_->SetDebugDmpFilePathSS(reinterpret_cast<const char16_t*>(u"/tmp/")), 1);

  // Config 0x88 includes the record bit 0x80.
  ASSERT_EQ(scan(map, 64, 0x88), 1);

  // Neither the system block nor the mismatched block ends up in the bitmaps.
  EXPECT_TRUE(set_bits(map)[0].empty());
  EXPECT_TRUE(set_bits(map)[1].empty());
  drive_->with_state([](const FlashDriveState& s) {
    // The block written with the scrambler off was erased once.
    EXPECT_EQ(s.nand.counts(row_of(0, 1, 11, 64)).erases, 1u);
    EXPECT_EQ(s.nand.counts(row_of(0, 0, 7, 64)).erases, 0u) << "not without config bit 0";
  });
  std::ifstream file(dumps.path() / "BadBlockRec.txt");
  std::string first_line;
  std::getline(file, first_line);
  // The record starts with the system block's row, 7 * 64 = 448 = 0x1c0.
  EXPECT_EQ(first_line, "System Block RowAddress: 0x000001c0");
}

TEST_F(BadBlockScan, TwoDiesWithAbsentRangesAndTheExtendedCount) {
  // Default geometry with 4096 blocks per chip, which gives 512 bytes per map.
  NandGeometry g;
  g.blocks_per_chip = 4096;
  constexpr uint32_t kExtended = 0x10;
  UFDBlockMap* map = flash(g, [](NandArray& nand) {
    NandArray::FlashId id{};
    const uint8_t bytes[] = {0xEC, 0xD7, 0x15, 0x76, 0x54};  // two dies, MLC
    std::copy(std::begin(bytes), std::end(bytes), id.begin());
    nand.set_flash_id(0, id);
    // B = 512 entries x 4 / 2 dies = 1024 blocks per die.
    nand.set_absent_ranges({{1024 + kExtended, 2047}, {3072 + kExtended, 4095}});
    // Block 100 lies in the first die and block 2100 in the second.
    nand.set_factory_mark(row_of(0, 0, 100, 64), sim::storage::kMarkBoth);
    nand.set_factory_mark(row_of(0, 0, 2100, 64), sim::storage::kMarkBoth);
  });
  // The extended count goes in the high 16 bits, leaving the byte count of 512 in the low 16.
  map->entries = kExtended << 16 | map->entries;

  ASSERT_EQ(scan(map, 64, 0), 1);

  // Only the byte count is left after the scan.
  EXPECT_EQ(uint32_t{map->entries}, 512u) << "the extended count is cleared";
  EXPECT_EQ(uint32_t{map->counters[0]}, 2u) << "absent blocks are not counted";
  const auto bits = set_bits(map)[0];
  // Both factory-bad blocks, plus 1024 - 16 = 1008 absent blocks per gap: 2 + 2016 = 2018 bits.
  EXPECT_EQ(bits.size(), 2u + 2 * (1024 - kExtended));
  EXPECT_EQ(bits.front(), 100u);
  // The first absent block, 1040, comes right after block 100; block 1039 stays clear.
  EXPECT_EQ(bits[1], 1024 + kExtended);
  EXPECT_TRUE(std::binary_search(bits.begin(), bits.end(), 2100u));
  EXPECT_FALSE(std::binary_search(bits.begin(), bits.end(), 1024 + kExtended - 1));
  // Groups 3 and 7 start inside a gap: their reports are not read.
  EXPECT_EQ(commands_of(0x51, 0), 6u * 4);
}

// A block is bad only when the reports of both scrambler states call it bad;
// a status 2 in the last-page report alone leaves it good. The progress ends
// with every block of both chips done.
TEST_F(BadBlockScan, ReportsDecideTheVerdictAndProgressEndsAtTheTotal) {
  using sim::storage::StatusReport;
  // 512 blocks per chip on two channels makes one group per chip and 1024 blocks in all.
  constexpr uint16_t kPages = 64;
  NandGeometry g = two_channels(kPages);
  g.blocks_per_chip = 512;
  UFDBlockMap* map = flash(g, [](NandArray& nand) {
    // Sets the status that one report gives for block `block` of chip 1, choosing the first or
    // last page and the scrambler state.
    const auto report = [&](uint32_t block, bool last, bool on, uint8_t status) {
      nand.set_status_override(StatusReport{row_of(0, 1, block, kPages), last, on}, status);
    };
    // Block 3 reads 2 in the last-page reports with the scrambler off and on, and stays good.
    report(3, true, false, 2);  // system only in the last-page reports
    report(3, true, true, 2);
    // Blocks 4 and 5 are each bad in one scrambler state only, so both stay good.
    report(4, false, false, 1);  // bad with the scrambler off only
    report(5, true, true, 1);    // bad with the scrambler on only
    // Block 6 is bad with the scrambler off and with it on, the only bad verdict.
    report(6, false, false, 1);  // bad in both
    report(6, true, true, 1);
  });
  // Records each (done, total) pair the scan reports.
  struct Progress final : platform::progress::Observer {
    void report(const char*, const char*, uint64_t done, uint64_t total) override {
      reports.emplace_back(done, total);
    }
    std::vector<std::pair<uint64_t, uint64_t>> reports;
  };
  auto progress = std::make_shared<Progress>();
  // The observer receives reports only while `observing` lives, which covers the scan.
  const platform::progress::ScopedObserver observing(progress);

  ASSERT_EQ(scan(map, kPages, 0), 1);

  EXPECT_TRUE(set_bits(map)[0].empty());
  EXPECT_EQ(set_bits(map)[1], (std::vector<uint32_t>{6}));
  ASSERT_FALSE(progress->reports.empty());
  // Total is 2 chips times 512 blocks.
  EXPECT_EQ(progress->reports.front(), (std::pair<uint64_t, uint64_t>{0, 1024}));
  EXPECT_EQ(progress->reports.back(), (std::pair<uint64_t, uint64_t>{1024, 1024}));
}

TEST_F(BadBlockScan, UnreadableScramblerRegisterTouchesNothing) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray&) {});
  // Preset, so the test can see that the failed scan leaves the counter alone.
  map->counters[1] = 7;
  // Reads of the scrambler register come back as all ones.
  drive_->inject({FaultKind::kAllOnes, 1, 10, 0, CommandKind::kRegisterRead, kEncryption});

  EXPECT_EQ(scan(map, 64, 0xA5), 0);

  // Only the register reads were sent: no status read and no write.
  EXPECT_EQ(drive_->commands().size(), 10u) << "ten register reads and nothing else";
  EXPECT_EQ(uint32_t{map->counters[1]}, 7u);
  EXPECT_TRUE(set_bits(map)[0].empty());
  drive_->with_state([](const FlashDriveState& s) { EXPECT_TRUE(s.register_writes.empty()); });
}

TEST_F(BadBlockScan, UnknownStatusBytesCountAsBad) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray&) {});
  // Block status reports come back as all ones; config 0x10 keeps the scan on the first chip.
  drive_->inject({FaultKind::kAllOnes, 1, 4, 0, CommandKind::kBlockStatus});
  ASSERT_EQ(scan(map, 64, 0x10), 1);
  // 512 bad blocks means the all-ones answers hit only the first group's reports, and each 0xFF
  // status counted as bad.
  EXPECT_EQ(uint32_t{map->counters[0]}, 512u) << "every block of the first group";
}

TEST_F(BadBlockScan, RefusesGeometryItCannotScanBeforeAnyCommand) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray&) {});
  // Each case changes the map's CE count, CH count and byte count, or the pages per block.
  struct Case {
    const char* what;
    uint8_t ce, ch;
    uint32_t entries;
    uint16_t pages;
  };
  // 32768 pages times 1024 blocks is 2^25 rows, more than 24 bits hold; 192 bytes is more than the
  // 128 the map has.
  const Case cases[] = {
      {"pages per block 0", 1, 2, 128, 0},
      {"five CEs", 5, 2, 128, 64},
      {"entries not a multiple of 64", 1, 2, 100, 64},
      {"rows past 24 bits", 1, 2, 128, 32768},
      {"entries past the bitmaps", 1, 2, 192, 64},
  };
  for (const Case& c : cases) {
    // A copy, so the map TearDown frees keeps its own fields.
    UFDBlockMap copy = *map;
    copy.ceCount = c.ce;
    copy.chCount = c.ch;
    copy.entries = c.entries;
    EXPECT_EQ(scan(&copy, c.pages, 0), 0) << c.what;
  }
  // Every case was refused before any command reached the drive.
  EXPECT_TRUE(drive_->commands().empty());
}

TEST_F(BadBlockScan, ScanErrorRestoresTheScrambler) {
  UFDBlockMap* map = flash(two_channels(), [](NandArray&) {});
  // The block status reads fail with a check condition.
  drive_->inject({FaultKind::kCheckCondition, 1, 10, 0, CommandKind::kBlockStatus});
  EXPECT_EQ(scan(map, 64, 0), 0);
  drive_->with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.register_at(kEncryption), 0x01);
    // The scrambler register's last write puts back 0x01 even though the scan failed.
    EXPECT_EQ(s.register_writes.back(), (RegisterWrite{kEncryption, 0x01}));
  });
}

}  // namespace
