// MLC and TLC sorting through the public interface against the simulated
// flash drive: the blocks marked, map bits and counters, the VB list handed
// to the controller, the record file, early ends and refused records.

#include <string>
#include <tuple>
#include <vector>

#include "platform/progress/progress.h"
#include "platform/trace/trace.h"
#include "tests/storage_integration/nand_production_fixture.h"

namespace {

using namespace nand_test;
using FlashSorting = NandProduction;

// The last report of every step, in the order the steps came.
class ProgressLog final : public platform::progress::Observer {
 public:
  using Step = std::tuple<std::string, uint64_t, uint64_t>;
  // Opens a new entry only when the step name differs from the last one; the compare is by content
  // because the entry holds a std::string. A step that comes back after another step gets a second
  // entry.
  void report(const char* step, const char*, uint64_t done, uint64_t total) override {
    if (steps.empty() || std::get<0>(steps.back()) != step)
      steps.emplace_back(step, 0, 0);
    // Overwrites the entry, so it keeps only the latest done and total.
    steps.back() = {step, done, total};
  }
  std::vector<Step> steps;
};

TEST_F(FlashSorting, MlcMarksTheBlocksOverTheLimitAndRecordsEveryBlock) {
  // Two channels of 512 blocks of 64 pages. Block 11 is set exactly at the MLC limit, to show that
  // only counts above it count as bad.
  UFDBlockMap* map = flash(geometry(2, 512, 64), [](FlashDriveState& s) {
    s.nand.set_error_count(row(0, 10, 64), kMlcLimit + 1);
    s.nand.set_error_count(row(0, 11, 64), kMlcLimit);
    s.nand.set_error_count(row(1, 50, 64), 0x40);
    s.nand.set_factory_mark(row(1, 7, 64), sim::storage::kMarkFirstPage);
    s.nand.set_error_count(row(0, 20, 64), 0x50);
    s.flash_test.unmarkable.insert(row(0, 20, 64));
    s.nand.set_error_count(row(1, 30, 64), 0x40);
    s.flash_test.scrambled_marks.insert(row(1, 30, 64));
  });
  // Bit 7 of byte 0 is block 7, so the bitmap keeps block n at byte n / 8, bit n % 8, one bitmap
  // per channel.
  ASSERT_EQ(map->bitmaps[0][1][0], 0x80) << "the scan found the factory-bad block";
  platform::trace::Capture capture;
  auto progress = std::make_shared<ProgressLog>();
  const platform::progress::ScopedObserver observing(progress);

  ASSERT_EQ(find(map), 1);

  // Erase and check cover all 1024 blocks of the two channels; program reports 256.
  EXPECT_EQ(progress->steps,
            (std::vector<ProgressLog::Step>{
                {"erase", 1024, 1024}, {"program", 256, 256}, {"check", 1024, 1024}}));

  // A mark that reads garbled under the scrambler is proven with it inverted.
  EXPECT_TRUE(marked(row(1, 30, 64)));
  EXPECT_TRUE(capture.has_debug("Change Encryption, Mark Bad OK= 01000780"));
  drive_->with_state(
      [](const FlashDriveState& s) { EXPECT_EQ(s.register_at(0x2809), 0x01) << "restored"; });

  // Block 10 has kMlcLimit + 1 errors, and block 50 has 0x40, which is also over the limit.
  EXPECT_TRUE(marked(row(0, 10, 64)));
  EXPECT_TRUE(marked(row(1, 50, 64)));
  // Block 11 sits exactly at the limit, and block 20 is bad but the drive refuses to mark it.
  EXPECT_FALSE(marked(row(0, 11, 64)));
  EXPECT_FALSE(marked(row(0, 20, 64)));
  EXPECT_EQ(map->bitmaps[0][0][20 / 8], 1 << (20 % 8)) << "an unmarkable block is kept in the map";
  // Five bad blocks: 7 from the scan, then 10, 20, 30 and 50, with block 20 counted though it is
  // not marked.
  EXPECT_EQ(uint32_t{map->counters[0]}, 5u);
  EXPECT_TRUE(info_.flags & 0x04);
  EXPECT_EQ(flash_tests(0x88), 256u) << "one MLC VB write per VB of the chip";
  EXPECT_EQ(flash_tests(0x80), 1024u);

  const std::string text = dump_file("SortingRec.txt");
  // The record must start with this header and entry; the rfind at position 0 passes only when the
  // text begins with it.
  EXPECT_EQ(text.rfind("SLC: CE 0, CH 0\nMLC, Path2, Addr=0x00000000, ECC=0x00\n", 0), 0u);
  // Addresses are row values: row(0, 10, 64) is 640, 0x280, and the ECC 0x21 is kMlcLimit + 1.
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000280, ECC=0x21\n"), std::string::npos);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x000002C0, ECC=0x20\n"), std::string::npos);
  EXPECT_NE(text.find("SLC: CE 0, CH 1\n"), std::string::npos);
  // row(1, 50, 64) is 3200 with channel 1 in the top byte, 0x01000C80.
  EXPECT_NE(text.find("MLC, Path2, Addr=0x01000C80, ECC=0x40\n"), std::string::npos);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000500, ECC=0xCC\n"), std::string::npos);
  // The total line is 28 characters long, so this checks that it ends the file.
  EXPECT_EQ(text.substr(text.size() - 28), "Total Bad Block Count = 0x5\n");

  // A fresh scan finds the marked blocks bad.
  UFDBlockMapSet* again = ctrl_->CreateUFDBlockMap(1, 1, 2, 64);
  ASSERT_EQ(ctrl_->ScanFlashBlock(handles_.data(), kIndex, again->maps[0], 64, 0, 0), 1);
  // Block 10 is byte 1, bit 2, and block 50 is byte 6, bit 2, of channel 1's bitmap.
  EXPECT_EQ(again->maps[0]->bitmaps[0][0][1], 1 << 2);  // block 10
  EXPECT_EQ(again->maps[0]->bitmaps[0][1][0], 0x80);    // block 7
  EXPECT_EQ(again->maps[0]->bitmaps[0][1][6], 1 << 2);  // block 50
  // Deleted here because TearDown deletes only set_.
  ctrl_->DeleteUFDBlockMap(again);
}

TEST_F(FlashSorting, TlcProvesSlcVbsHandsThemToTheControllerAndChecksTheCopies) {
  // One chip of two dies of 256 blocks; 16-page blocks keep the test small.
  UFDBlockMap* map = flash(geometry(1, 512, 16), [](FlashDriveState& s) {
    s.flash_test.sorting.dies = 2;
    // With 16 pages, row(0, 3, 16) is 48, 0x30, which is the SLC address expected in the record
    // below.
    s.nand.set_error_count(row(0, 3, 16), 0x40);
    s.nand.set_error_count(row(0, 5, 16), 0x40);
    s.flash_test.unmarkable.insert(row(0, 5, 16));
    // Blocks 220 and 460 get their error counts in the TLC table rather than on the NAND: 220 is
    // one over kTlcLimit, and 460 is exactly at it.
    s.flash_test.tlc_error_counts[row(0, 220, 16)] = kTlcLimit + 1;
    s.flash_test.tlc_error_counts[row(0, 460, 16)] = kTlcLimit;
  });
  // The record is changed after flash() builds it: two dies of 256 blocks each, so block 256 is
  // the first block of LUN 1.
  info_.internalChips = 2;
  info_.basicBlocks = 256;
  info_.actualPages = 48;
  info_.baseFlashType = 0x2032;
  platform::trace::Capture capture;
  auto progress = std::make_shared<ProgressLog>();
  const platform::progress::ScopedObserver observing(progress);

  ASSERT_EQ(find(map), 1);

  // Each step ends at its total: the SLC estimate is mended when the chip ends.
  ASSERT_EQ(progress->steps.size(), 4u);
  // Every step must end with done equal to total, including the SLC step whose estimate is
  // corrected at the end of the chip.
  for (const auto& [step, done, total] : progress->steps)
    EXPECT_EQ(done, total) << step;
  EXPECT_EQ(std::get<0>(progress->steps[0]), "SLC test LUN 0");
  EXPECT_EQ(std::get<1>(progress->steps[0]), 214u) << "VBs 0 to 212 tested";
  EXPECT_EQ(std::get<0>(progress->steps[2]), "copy");
  EXPECT_EQ(std::get<1>(progress->steps[2]), 29u) << "VBs 198 to 254";
  EXPECT_EQ(std::get<0>(progress->steps[3]), "TLC check");

  EXPECT_TRUE(capture.has_debug("ItemCount0=105, ItemCount=99"));
  EXPECT_TRUE(capture.has_debug("SLC End at CE0, CH0, Lun 0, Block 0x000000D4"));  // 212
  EXPECT_TRUE(capture.has_debug("SLC End at CE0, CH0, Lun 1, Block 0x000001C4"));  // 452
  drive_->with_state([](const FlashDriveState& s) {
    // Entry k + m x S: LUN 0 of the chip is k = 0, LUN 1 is k = 1, S = 2.
    EXPECT_EQ(s.flash_test.slc_vbs, (std::vector<uint16_t>{0, 256, 6, 258, 8, 260}));
    EXPECT_EQ(s.register_at(0x6902), 0x01);
    EXPECT_EQ(s.register_at(0x6903), 0x00);
    ASSERT_FALSE(s.flash_test.tlc_copies.empty());
    EXPECT_EQ(s.flash_test.tlc_copies.front(), (std::pair<uint16_t, uint16_t>{198, 256}));
    EXPECT_EQ(s.flash_test.tlc_copies.back(), (std::pair<uint16_t, uint16_t>{254, 256}));
  });
  // Block 3 is bad from SLC testing, and block 220 is over the TLC limit; block 460 is at the
  // limit and so is not marked.
  EXPECT_TRUE(marked(row(0, 3, 16)));
  EXPECT_TRUE(marked(row(0, 220, 16)));
  EXPECT_FALSE(marked(row(0, 460, 16)));
  // The unmarkable block and its VB's first block are kept in the map.
  EXPECT_EQ(map->bitmaps[0][0][0], (1 << 4) | (1 << 5));
  EXPECT_EQ(uint32_t{map->counters[0]}, 3u);

  const std::string text = dump_file("SortingRec.txt");
  EXPECT_EQ(text.rfind("SLC of Lun 0: CE 0, CH 0\nSLC, Path2, Addr=0x00000000, ECC=0x00\n", 0), 0u);
  EXPECT_NE(text.find("SLC, Path2, Addr=0x00000030, ECC=0x40\n"), std::string::npos);
  EXPECT_NE(text.find("SLC of Lun 1: CE 0, CH 0\n"), std::string::npos);
  // 214 × 16 is 3424, 0xD60, so the first TLC entry follows directly after the chip's header line.
  EXPECT_NE(text.find("TLC: CE 0, CH 0\nTLC, Path2, Addr=0x00000D60, ECC=0x00\n"),
            std::string::npos);  // block 214 is the first checked
  EXPECT_NE(text.find("TLC, Path2, Addr=0x00000DC0, ECC=0x31\n"), std::string::npos);
  // 0x1000 is row 4096, block 256, which is the first block of LUN 1.
  EXPECT_EQ(text.find("TLC, Path2, Addr=0x00001000,"), std::string::npos)
      << "the first Start blocks of LUN 1 are SLC";
  size_t tlc_lines = 0;
  // Each TLC entry line starts after a newline, so counting "\nTLC, " counts the entries, which
  // must match the check step's final done.
  for (size_t at = text.find("\nTLC, "); at != std::string::npos; at = text.find("\nTLC, ", at + 1))
    ++tlc_lines;
  EXPECT_EQ(std::get<1>(progress->steps[3]), tlc_lines);
  EXPECT_EQ(text.substr(text.size() - 28), "Total Bad Block Count = 0x3\n");
}

TEST_F(FlashSorting, ElevenFailedEccReadsEndTheRunWithTotalsStored) {
  // A clean flash, so only the injected fault can make blocks fail.
  UFDBlockMap* map = flash(geometry(1, 512, 64), [](FlashDriveState&) {});
  // The FIFO fill and 256 VB writes pass; every flash test read after them fails.
  drive_->inject({sim::storage::FaultKind::kCheckCondition, 258, 100000, 0x08,
                  sim::storage::CommandKind::kOther});
  // The run fails, yet the counter and the record below still hold the totals up to the point
  // where it stopped.
  EXPECT_EQ(find(map), 0);
  EXPECT_EQ(uint32_t{map->counters[0]}, 11u);
  EXPECT_EQ(flash_tests(0x80), 110u);
  const std::string text = dump_file("SortingRec.txt");
  // Block 10 at address 0x280 is the eleventh failing block, 0 to 10, and the total line follows
  // its entry directly, so nothing was checked after it.
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000280, ECC=0xFF\nTotal Bad Block Count = 0xB\n"),
            std::string::npos);
}

// A block whose ECC check never answers counts as over the limit and is
// marked; ten such blocks are tolerated, the eleventh ends the run.
TEST_F(FlashSorting, BlocksWhoseEccChecksFailAreMarkedUntilTheEleventh) {
  // Runs once with ten failing blocks and once with eleven, starting at block 100.
  for (const uint32_t failing : {10u, 11u}) {
    SCOPED_TRACE(failing);
    UFDBlockMap* map = flash(geometry(1, 512, 64), [&](FlashDriveState& s) {
      for (uint32_t block = 100; block < 100 + failing; ++block)
        s.flash_test.ecc_read_fails.insert(row(0, block, 64));
    });

    // Ten failures are tolerated and the run succeeds; the eleventh ends it with 0.
    EXPECT_EQ(find(map), failing == 10 ? 1 : 0);

    EXPECT_EQ(uint32_t{map->counters[0]}, failing);
    EXPECT_TRUE(marked(row(0, 100, 64)));
    // Block 110 is in the failing set only when there are eleven blocks.
    EXPECT_EQ(marked(row(0, 110, 64)), failing == 11);
    EXPECT_FALSE(marked(row(0, 99, 64)));
    const std::string text = dump_file("SortingRec.txt");
    // Block 100 is row 6400, 0x1900, and a failed check is recorded with ECC 0xFF.
    EXPECT_NE(text.find("MLC, Path2, Addr=0x00001900, ECC=0xFF\n"), std::string::npos);
    // Block 111 is row 7104, 0x1BC0, and it appears only in the ten-block run.
    EXPECT_EQ(text.find("Addr=0x00001BC0") != std::string::npos, failing == 10)
        << "block 111 is checked only when the run goes on";
    // Deleted here so the next iteration's flash() call and TearDown each find only their own set.
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

TEST_F(FlashSorting, RecordsThatWouldReachOtherBlocksAreRefusedBeforeAnyCommand) {
  UFDBlockMap* map = flash(geometry(1, 512, 64), [](FlashDriveState&) {});
  const UFDFlashInfo good = info_;
  const struct {
    const char* what;
    void (*change)(UFDFlashInfo&);
  } cases[] = {
      {"plane number 0", [](UFDFlashInfo& i) { i.planeNumber = 0; }},
      {"three dies", [](UFDFlashInfo& i) { i.internalChips = 3; }},
      {"no dies", [](UFDFlashInfo& i) { i.internalChips = 0; }},
      {"blocks past 16 bits",
       [](UFDFlashInfo& i) {
         i.internalChips = 2;
         i.basicBlocks = 0x6000;
         i.extendedBlocks = 0x100;
       }},
  };
  // Each case starts from the same valid record and changes one field; the run must return 0 with
  // no command recorded and flags unchanged.
  for (const auto& c : cases) {
    info_ = good;
    c.change(info_);
    EXPECT_EQ(find(map), 0) << c.what;
    EXPECT_TRUE(drive_->commands().empty()) << c.what;
    EXPECT_EQ(info_.flags, good.flags) << c.what;
  }
  info_ = good;
  // The bad channel count is on the map, not on the record, and it is put back to 1 after the run.
  map->chCount = 3;
  EXPECT_EQ(find(map), 0) << "three channels";
  map->chCount = 1;
  EXPECT_TRUE(drive_->commands().empty());
}

}  // namespace
