// Table builds on a simulated drive, checked by reading the tables back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>

#include "component/nand/system_table_format.h"
#include "platform/progress/progress.h"
#include "tests/component/nand/table_drive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace nand_test {
namespace {

namespace table = osprey::nand::table;

using table::capacity_of;

// Wraps the capacity setter with a sector count; the tests pass 0 for a build without a capacity
// limit.
void ask_capacity(UFDSystemInfo& system, uint32_t sectors) {
  table::set_capacity(system, sectors);
}

// Uppercase hex with no prefix, as the decoder's fault texts spell blocks: 63 gives "3F". Sixteen
// chars hold any 32-bit value and its terminator.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Joins the faults one per line, both for failure messages and for substring searches.
std::string faults_of(const osprey::nand::TableReport& report) {
  std::string text;
  for (const std::string& fault : report.faults)
    text += fault + "\n";
  return text;
}

// 1 CE x 2 CH of 64 blocks: the lists take 16 blocks of each chip, the WCT
// and ExtWCT pairs 4 of chip 0, the TAT page and LFT page pairs 2 of each
// chip, leaving 44 blocks per chip: 22 VBs of 2 x 2 blocks.
TEST(OnePlaneBuild, WithoutACapacityLimitEveryVbGoesIntoTheLftAndNoneIsSpare) {
  TableDrive t;
  ask_capacity(t.system, 0);
  // The ECC register is preset to 0x51 so the test can check the build restores it afterwards.
  t.drive->with_state([](auto& s) { s.set_register(sim::storage::kRegEccSetting, 0x51); });
  EXPECT_EQ(t.build(), 0) << "no VB is left spare";
  // Unary plus here and below promotes narrow fields to int, so they compare and print as numbers.
  EXPECT_EQ(+t.info.resultFlags, table::kResultFewFreeVbs);
  EXPECT_TRUE(t.trace.has_debug(" @@ Free VB Count = 0x0"));

  // The tables themselves are whole.
  EXPECT_EQ(capacity_of(t.system), (22u - 8) * 2 * 2 * 16);
  EXPECT_EQ(+t.system.lftPages, 1);
  EXPECT_EQ(t.system.tatPages, 1);
  EXPECT_EQ(t.system.chipCount, 2);
  EXPECT_EQ(+t.system.entriesPerChip, 512);
  // 22 VBs of 4 blocks are 88 entries, halved here to 44.
  EXPECT_EQ(+t.system.lastLftEntries, 22 * 4 / 2);
  EXPECT_EQ(+t.system.sectorCount, 22u * 4 * 4 * 1 * 2);
  EXPECT_EQ(t.ecc_register(), 0x51) << "the ECC setting is as it was read";
  EXPECT_EQ(t.map().ceCount, 1);

  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  EXPECT_TRUE(report.one_plane);
  EXPECT_EQ(report.vbs, 22u);
  // 8 groups of 4 blocks: 32.
  EXPECT_EQ(report.free_list_blocks, 8u * 4) << "the log and free groups, nothing from the loop";
  EXPECT_FALSE(report.ext_wct_page);
  EXPECT_EQ(report.erase_count, 0x01020304u);

  // Without surplus VBs TAT_A 0x22 and 0x23 read all 0xFF on the flash.
  const std::optional<uint32_t> wct = t.tagged_row("WCTSYS");
  ASSERT_TRUE(wct);
  std::vector<uint8_t> page(2048);
  t.drive->with_state([&](auto& s) { s.nand.read(*wct, page); });
  EXPECT_TRUE(std::all_of(page.begin() + 0x22 * 4, page.begin() + 0x24 * 4,
                          [](uint8_t b) { return b == 0xFF; }));
  // Entry 0x20 starts at byte 0x80 and holds the erase count 0x01020304 from the drive's info.
  EXPECT_EQ(page[0x20 * 4], 0x01) << "erase count, high byte first";
  EXPECT_EQ(page[0x20 * 4 + 3], 0x04);
}

// Only the VBs the limit moves out of the LFT are spare; 7 are needed.
TEST(OnePlaneBuild, SevenVbsMovedByTheLimitPassSixFail) {
  struct Case {
    // VBs moved out of the LFT are 22 - 8 - asked: asking 7 moves 7, asking 8 moves 6.
    uint32_t asked;  // the limit is 8 more
    uint32_t moved;
    int result;
  };
  for (const Case& c : {Case{7, 7, 1}, Case{8, 6, 0}}) {
    SCOPED_TRACE(c.moved);
    TableDrive t;
    // The preset 0x100 shows the build adds its low bit to the flags on failure rather than
    // overwriting the field.
    t.info.resultFlags = 0x100;
    t.ask_vbs(c.asked);
    EXPECT_EQ(t.build(), c.result) << t.trace.debug_text();
    EXPECT_EQ(+t.info.resultFlags, c.result == 1 ? 0x100u : 0x101u);
    EXPECT_TRUE(t.trace.has_debug(" @@ Free VB Count = 0x" + std::to_string(c.moved)));
    EXPECT_EQ(capacity_of(t.system), c.asked * 2 * 2 * 16) << "only the VBs left in the LFT count";

    const osprey::nand::TableReport report = t.decode();
    EXPECT_TRUE(report.sound()) << faults_of(report);
    EXPECT_EQ(report.vbs, 22u - c.moved);
    // The base 32 list blocks plus 4 blocks for each moved VB: 7 moved gives 60.
    EXPECT_EQ(report.free_list_blocks, 8u * 4 + c.moved * 4);
  }
}

// Three chips make groups of 6 block numbers, which divide neither the 896
// words of the WCT list nor the 1024 of the ExtWCT page.
TEST(OnePlaneBuild, SurplusBeyondTheWctListGoesToTheExtWctPageWithoutOverrun) {
  TableDrive t({.ce = 3, .ch = 1, .blocks = 512});
  // A limit of 10 VBs of 6 blocks, 16 sectors each.
  ask_capacity(t.system, 10 * 6 * 16);
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  EXPECT_EQ(capacity_of(t.system), 10u * 6 * 16);

  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  EXPECT_TRUE(report.ext_wct_page);
  // 896 / 6 = 149 remainder 2, so the last 2 words of the list stay unused.
  EXPECT_EQ(report.free_list_blocks, 894u) << "149 whole groups, no part of a 150th";
  EXPECT_GT(report.ext_list_blocks, 0u);
  // The ExtWCT page also takes whole groups of 6 only.
  EXPECT_EQ(report.ext_list_blocks % 6, 0u);
}

TEST(OnePlaneBuild, ALimitThatCannotBeMetFailsWithTheCapacityBuilt) {
  TableDrive t;
  ask_capacity(t.system, 100 * 2 * 2 * 16);
  EXPECT_EQ(t.build(), 0);
  // 0x16 is the 22 VBs built and 0x6C is 108: the 100 asked plus the 8 reserved.
  EXPECT_TRUE(t.trace.has_debug(" @@ VBCount = 0x16, SettingVB = 0x6C"));
  EXPECT_TRUE(t.trace.has_debug(" @@ Real VB is Not Enough"));
  // Even on failure, the capacity is set from the 22 VBs that were built.
  EXPECT_EQ(capacity_of(t.system), (22u - 8) * 2 * 2 * 16);
  EXPECT_EQ(+t.system.lastLftEntries, 22 * 4) << "the entries of LFT page 0, on the flash";
  EXPECT_EQ(+t.system.lftPages, 1);
  EXPECT_TRUE(t.tagged_row("LFTSYS"));
  // No WCT page means the decoder finds no table set at all.
  EXPECT_FALSE(t.decode().found) << "no WCT page is written";
}

TEST(OnePlaneBuild, EightVbsInTheLftReportCapacity123) {
  TableDrive t;
  ask_capacity(t.system, 1);  // below one VB: the limit is the 8 reserved
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  // 8 VBs in the LFT would give (8 - 8) * 64 = 0 sectors; the build reports 123 instead.
  EXPECT_EQ(capacity_of(t.system), 123u);
  EXPECT_EQ(t.decode().vbs, 8u);

  // The constructor already asks for one VB, so this drive needs no further setting: 9 VBs and 64
  // sectors.
  TableDrive nine;  // one VB asked: 9 in the LFT
  ASSERT_EQ(nine.build(), 1) << nine.trace.debug_text();
  EXPECT_EQ(capacity_of(nine.system), 2u * 2 * 16);
}

TEST(OnePlaneBuild, FailedStressTestsAreSkippedAndSetInTheMap) {
  TableDrive t;
  // The first two candidates for the WCT pair fail.
  t.failing = {{0, 0, 16}, {0, 0, 17}};
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  ASSERT_GE(t.proven.size(), 4u);
  // The callback logs blocks in the order they are tried, failed ones included.
  EXPECT_EQ(t.proven[0], (Block{0, 0, 16}));
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  EXPECT_EQ(report.wct_blocks[0], 18);
  EXPECT_EQ(report.wct_blocks[1], 19);
  // Block 16 is byte 16 / 8 = 2, bit 16 % 8 = 0 of chip 0's bitmap. A block that failed its test
  // is left set.
  EXPECT_EQ(osprey::nand::get_block_bit(&t.map(), 0, 0, 2, 0), 1) << "block 16 is taken";
}

TEST(OnePlaneBuild, TheStressTestKeepsABlockWithBitErrorsOutOfTheTables) {
  TableDrive t;
  t.real_stress_test = true;
  // Row 64 is the first page of block 16, at four pages a block as all rows in these tests.
  t.drive->with_state([](auto& s) { s.nand.set_error_count(16 * 4, 20); });  // chip 0, block 16
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  EXPECT_TRUE(t.trace.has_debug("RWFail(0), Addr=40, Err=20, Byte=0x0"));
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  // With block 16 kept out, the WCT pair shifts down one to 17 and 18.
  EXPECT_EQ(report.wct_blocks[0], 17);
  EXPECT_EQ(report.wct_blocks[1], 18);
}

TEST(OnePlaneBuild, TheWctPageWrittenByWordAccessReadsBack) {
  // 16 sectors of 512 bytes make an 8192-byte page.
  TableDrive t({.sectors_per_page = 16});
  t.info.flags = table::kFlagWordAccessWct;
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);

  const std::optional<uint32_t> wct = t.tagged_row("WCTSYS");
  ASSERT_TRUE(wct);
  std::vector<uint8_t> page(16 * 512);
  t.drive->with_state([&](auto& s) { s.nand.read(*wct, page); });
  // The checked range starts after the 2048 bytes of the block list.
  EXPECT_TRUE(std::all_of(page.begin() + 2048, page.begin() + 6144, [](uint8_t b) {
    return b == 0xFF;
  })) << "6144 bytes written, the part after the block list blank";
}

TEST(OnePlaneBuild, DiesShownAsCesShareTheirChipsBitmapsAndTheCountComesBack) {
  TableDrive t({.ce = 1, .ch = 1, .blocks = 128});
  t.system.flashIdByte2 = 0x15;  // two dies
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  EXPECT_TRUE(t.trace.has_debug(" === Change 2 Die to 2 CE ==="));
  EXPECT_TRUE(t.trace.has_debug(" === Return CE Number to BlockMap ==="));
  EXPECT_EQ(t.map().ceCount, 1);
  // Restoring the CE count also clears the second bitmap pointer and counter the die split had set
  // up.
  EXPECT_EQ(+t.map().bitmaps[1], nullptr);
  EXPECT_EQ(+t.map().counters[1], 0u);
  EXPECT_EQ(t.system.ceCountDoubled, 2);
  EXPECT_EQ(t.system.ceCount, 1);
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  // The tables on the flash were written for the doubled count, so the decoder sees two chips.
  EXPECT_EQ(report.chips, 2);

  TableDrive few({.ce = 1, .ch = 1, .blocks = 128});
  few.system.flashIdByte2 = 0x15;
  // 0xFFFFFF sectors cannot be met, so this build fails.
  ask_capacity(few.system, 0xFFFFFF);
  EXPECT_EQ(few.build(), 0);
  EXPECT_EQ(few.map().ceCount, 1) << "also after a failed build";
}

TEST(PlaneGroupBuild, PairsAndQuadsGiveSoundTables) {
  struct Case {
    uint8_t planes;
    uint32_t type;
    size_t vbs;
  };
  // 2 CE x 1 CH of 128 blocks; lists take 8 groups per chip, the WCT and
  // ExtWCT groups 2 of chip 0, the TAT page and LFT page groups 2 of chip 1.
  // A limit that leaves 7 spare VBs passes, 6 fail.
  for (const Case& c : {Case{2, 0x1022, 64 - 8 - 2}, Case{4, 0x1024, 32 - 8 - 2}}) {
    for (const uint32_t spare : {7u, 6u}) {
      SCOPED_TRACE(std::to_string(c.planes) + " planes, spare " + std::to_string(spare));
      TableDrive t({.ce = 2, .ch = 1, .blocks = 128});
      t.info.productionMode = 0;
      t.info.planeNumber = c.planes;
      t.info.baseFlashType = c.type;
      // For pairs with 7 spare: 54 - 8 - 7 = 39 VBs asked.
      t.ask_vbs(static_cast<uint32_t>(c.vbs - 8 - spare));
      EXPECT_EQ(t.build(), spare == 7 ? 1 : 0) << t.trace.debug_text();
      EXPECT_TRUE(t.trace.has_debug("BuildTheLFT()"));
      EXPECT_TRUE(t.trace.has_debug(" @@ Free VB Count = 0x" + std::to_string(spare)));
      const osprey::nand::TableReport report = t.decode();
      EXPECT_TRUE(report.sound()) << faults_of(report);
      EXPECT_FALSE(report.one_plane);
      EXPECT_EQ(report.vbs, c.vbs - spare);
      // Capacity counts only the asked VBs: 39 * 64 = 2496 sectors for pairs with 7 spare.
      EXPECT_EQ(capacity_of(t.system), (c.vbs - 8 - spare) * 2 * 2 * 16);
      // The first block of each group is a multiple of the plane count.
      EXPECT_EQ(report.wct_blocks[0] % c.planes, 0) << "groups are aligned";
    }
  }
}

TEST(TablePageWrite, APageThatNeverReadsBackIsMarkedAndFailsTheBuild) {
  for (const char* tag : {"LFTSYS", "TATSYS", "WCTSYS"}) {
    SCOPED_TRACE(tag);
    TableDrive healthy;
    ASSERT_EQ(healthy.build(), 1);
    // The build is repeated on a fresh drive of the same shape, so the row a healthy build used is
    // the row the failing build will write.
    const std::optional<uint32_t> row = healthy.tagged_row(tag);
    ASSERT_TRUE(row);

    TableDrive t;
    // With the mark flag set, a page that never reads back is marked bad on the flash.
    t.info.flags = table::kFlagMarkBad;
    t.drive->with_state([&](auto& s) {
      s.set_register(sim::storage::kRegEccSetting, 0x51);
      // 40 bit errors is far above the limit of 8 per 1024 bytes, so every read-back of the row
      // fails.
      s.nand.set_error_count(*row, 40);
    });
    EXPECT_EQ(t.build(), 0);
    // The first three letters of the tag name the table: "Write LFT Error".
    const std::string message = std::string("Write ") + std::string(tag, 3) + " Error";
    EXPECT_EQ(t.message_boxes, std::vector<std::string>{message});
    // The page is written three times before the build gives up.
    EXPECT_EQ(t.page_writes_to(*row), 3u);
    EXPECT_TRUE(t.drive->with_state([&](const auto& s) { return s.nand.is_bad(*row); }));
    // The ECC register is restored even though the build failed.
    EXPECT_EQ(t.ecc_register(), 0x51);
  }
}

// The read-back may differ by the bit error limit (8) in each 1024 bytes.
TEST(TablePageWrite, BitErrorsUpToTheLimitAreTakenOneMoreFailsThePage) {
  struct Case {
    uint8_t errors;
    int result;
    size_t writes;
  };
  for (const char* tag : {"LFTSYS", "TATSYS", "WCTSYS"}) {
    TableDrive healthy;
    ASSERT_EQ(healthy.build(), 1);
    const std::optional<uint32_t> row = healthy.tagged_row(tag);
    ASSERT_TRUE(row);
    // 8 errors pass with one write and no message box. 9 fail after three writes with one box.
    for (const Case& c : {Case{8, 1, 1}, Case{9, 0, 3}}) {
      SCOPED_TRACE(std::string(tag) + " with " + std::to_string(c.errors) + " bit errors");
      TableDrive t;
      t.drive->with_state([&](auto& s) { s.nand.set_page_errors(*row, c.errors); });
      EXPECT_EQ(t.build(), c.result);
      EXPECT_EQ(t.page_writes_to(*row), c.writes);
      EXPECT_EQ(t.message_boxes.size(), c.writes == 1 ? 0u : 1u);
    }
  }
}

TEST(TablePageWrite, WithoutMarkingTheFailedPageStillFailsTheBuild) {
  TableDrive healthy;
  ASSERT_EQ(healthy.build(), 1);
  const std::optional<uint32_t> row = healthy.tagged_row("TATSYS");
  ASSERT_TRUE(row);
  TableDrive t;
  t.drive->with_state([&](auto& s) { s.nand.set_error_count(*row, 40); });
  EXPECT_EQ(t.build(), 0);
  // Without the mark flag, the row is left unmarked on the flash.
  EXPECT_FALSE(t.drive->with_state([&](const auto& s) { return s.nand.is_bad(*row); }));
}

TEST(TableBuildRefusal, ZeroSizesAreRefusedBeforeAnyCommand) {
  struct Case {
    const char* name;
    void (*spoil)(TableDrive&);
  };
  const Case cases[] = {
      {"no pages per block", [](TableDrive& t) { t.shape.pages_per_block = 0; }},
      {"empty bitmaps", [](TableDrive& t) { t.map().entries = 0; }},
      {"capacity without a sector factor",
       [](TableDrive& t) {
         // Capacity is asked before the sector factor is zeroed, so the build sees a nonzero
         // capacity with no factor to scale it.
         ask_capacity(t.system, 1000);
         t.system.sectorsPerBlock = 0;
       }},
      {"no table chips", [](TableDrive& t) { t.info.tableChips = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableDrive t;
    c.spoil(t);
    // Clears commands sent while setting up the drive, so only commands from the build itself are
    // counted.
    t.drive->clear_commands();
    EXPECT_EQ(t.build(), 0);
    EXPECT_TRUE(t.drive->commands().empty());
  }
}

TEST(TableBuildChips, MoreTableChipsThanTheMapHasStayInsideTheMap) {
  TableDrive t;
  // 16 table chips against a map of 2 chips.
  t.info.tableChips = 16;
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  EXPECT_TRUE(t.decode().sound());
}

TEST(TableBuildChips, TlcOfThe5030GroupKeepsTableBlocksOnEvenChips) {
  TableDrive t({.ce = 2, .ch = 1, .blocks = 64});
  t.info.baseFlashType = 0x5032;
  t.system.makerCode = 0x98;
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  EXPECT_TRUE(t.trace.has_debug(" @@ Predict LFT Number = 1"));
  // With 2 CE x 1 CH the even chip is CE 0, so every block tried for a table must be on CE 0.
  for (const auto& [ce, ch, block] : t.proven)
    EXPECT_EQ(ce, 0) << "block 0x" << std::hex << block << " proven on an odd chip";
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
}

TEST(TableBuildLimits, MoreLftPagesThanTheTatListsFailBeforeOverrunningIt) {
  // 16 chips of 65536 blocks: 1024 LFT pages of 32 VBs, the TAT lists 512.
  TableDrive t({.ce = 4, .ch = 4, .blocks = 65536});
  // 16 chips of 65536 blocks in groups of 2 x 16 blocks, no limit: 16 * 65536 / 32 = 32768 VBs, at
  // 32 a page 1024 LFT pages.
  ask_capacity(t.system, 0);
  ASSERT_EQ(t.build(), 0);
  EXPECT_TRUE(t.trace.has_debug(" @@ LFT Pages Exceed TAT Table"));
  // The count is cut to the 512 entries the TAT lists hold before the build fails.
  EXPECT_EQ(+t.system.lftPages, 512);
}

TEST(TableBuildLimits, AnOddTatIndexIsRefused) {
  TableDrive t;
  const osprey::nand::TableDevice device = t.device();
  // The build object is made directly so the TAT step can be called with a chosen index.
  osprey::nand::TableBuild build(device, 0, t.map(), t.info, t.system, 1);
  EXPECT_EQ(build.BuildTAT_1P(1023), 0);
  EXPECT_EQ(t.message_boxes, std::vector<std::string>{"BuildTAT_OnePlane Counter Error"});
  // The index is refused before any WCT pair is searched, so no block reaches the stress callback.
  EXPECT_TRUE(t.proven.empty()) << "no pair is searched";
}

// The last report of each step, in the order the steps came; whether a
// step's count ever went back.
class ProgressLog final : public platform::progress::Observer {
 public:
  using Step = std::tuple<std::string, uint64_t, uint64_t>;
  // A new entry starts whenever the step name changes. went_back is tested against the previous
  // count before it is overwritten, so the first report of a step, starting from 0, never counts
  // as going back.
  void report(const char* step, const char*, uint64_t done, uint64_t total) override {
    if (steps.empty() || std::get<0>(steps.back()) != step)
      steps.emplace_back(step, 0, 0);
    went_back = went_back || done < std::get<1>(steps.back());
    steps.back() = {step, done, total};
  }
  std::vector<Step> steps;
  bool went_back = false;
};

TEST(TableProgress, TheBuildCountsPagesWrittenAndTheCheckBlocksTested) {
  auto progress = std::make_shared<ProgressLog>();
  // The observer receives progress reports only while this object lives.
  const platform::progress::ScopedObserver observing(progress);
  TableDrive t;
  ASSERT_EQ(t.build(), 1) << t.trace.debug_text();
  const osprey::nand::TableReport report = t.decode();
  ASSERT_TRUE(report.sound()) << faults_of(report);
  // LFT, TAT and WCT pages; chip 0's blocks the map sets searched for the
  // WCT page; no marks read.
  const uint64_t set = t.chip0_blocks_set();
  EXPECT_EQ(progress->steps,
            (std::vector<ProgressLog::Step>{{"table build", 3, 3}, {"table search", set, set}}));
  EXPECT_FALSE(progress->went_back);

  // Deep: chip 0's 64 blocks searched; every listed block read for its mark.
  progress->steps.clear();
  ASSERT_TRUE(t.decode(true, true).sound());
  // Every block in the LFT and the free list is read once for its bad mark.
  const uint64_t listed = report.lft_blocks + report.free_list_blocks;
  EXPECT_EQ(progress->steps, (std::vector<ProgressLog::Step>{{"table search", 64, 64},
                                                             {"table check", listed, listed}}));
  EXPECT_FALSE(progress->went_back);
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  // Reads the whole file as bytes. A file that cannot be opened yields an empty vector.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(TableDumps, TheBuffersGoToTheDumpFolderInBothByteOrders) {
  testing_support::TempFolder folder;
  ScopedEnv dump_dir("QRT_DUMP_DIR", folder.path().c_str());
  TableDrive t;
  // The dump flag makes the build write its buffers to QRT_DUMP_DIR: flash order under "FW", host
  // order at the top.
  t.info.flags = table::kFlagDumps;
  ASSERT_EQ(t.build(), 1);

  const std::optional<uint32_t> lft = t.tagged_row("LFTSYS");
  ASSERT_TRUE(lft);
  std::vector<uint8_t> page(2048);
  t.drive->with_state([&](auto& s) { s.nand.read(*lft, page); });
  const std::vector<uint8_t> host = file_bytes(folder.path() / "LFT_INFO_000.txt");
  EXPECT_EQ(file_bytes(folder.path() / "FW" / "LFT_INFO_000.txt"), page);
  ASSERT_EQ(host.size(), 2048u);
  EXPECT_EQ(host[0], page[1]) << "the machine's order swaps each 16-bit entry";
  EXPECT_EQ(host[1], page[0]);

  // 64 entries of 4 bytes plus 4 more: 260 bytes.
  EXPECT_EQ(file_bytes(folder.path() / "FW" / "WCT_TAT_A.txt").size(), 64u * 4 + 4);
  // 896 words of 2 bytes: 1792 bytes.
  EXPECT_EQ(file_bytes(folder.path() / "WCT_BLK_A.txt").size(), 896u * 2);
  // 512 entries of 4 bytes: 2048 bytes.
  EXPECT_EQ(file_bytes(folder.path() / "TAT_000.txt").size(), 512u * 4);
  EXPECT_EQ(file_bytes(folder.path() / "MapPtr_WCT.txt").size(), 2u * 5);
  EXPECT_EQ(file_bytes(folder.path() / "BlockMap_01.txt").size(), 2u * 8);
}

TEST(TableDecoder, FindsABadBlockAndABlockListedTwice) {
  TableDrive t;
  ASSERT_EQ(t.build(), 1);
  ASSERT_TRUE(t.decode().sound());
  const std::optional<uint32_t> lft = t.tagged_row("LFTSYS");
  ASSERT_TRUE(lft);
  std::vector<uint8_t> page(2048);
  t.drive->with_state([&](auto& s) { s.nand.read(*lft, page); });

  // Entry 0 is a block of chip 0 (CE 0, CH 0). Marked on the flash alone,
  // only the deep check sees it; the map's check sends no status read.
  const uint32_t listed = uint32_t{page[0]} << 8 | page[1];
  // Row = block * 4, at four pages a block.
  t.drive->with_state([&](auto& s) { s.nand.mark_bad(listed * 4); });
  osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.sound()) << faults_of(report);
  EXPECT_FALSE(report.deep);
  // With the map the decoder checks the bitmap alone and sends no status read for this block.
  EXPECT_EQ(t.status_reads_of(listed * 4), 0u);
  report = t.decode(true, true);
  EXPECT_FALSE(report.sound());
  EXPECT_TRUE(report.deep);
  EXPECT_NE(faults_of(report).find("is marked bad on the flash"), std::string::npos)
      << faults_of(report);
  // Set in the map, the map's check names it.
  osprey::nand::set_block_bit(&t.map(), 0, 0, listed / 8, listed % 8, 1);
  EXPECT_NE(faults_of(t.decode()).find("is not good and free in the block map"), std::string::npos);

  TableDrive twice;
  ASSERT_EQ(twice.build(), 1);
  const std::optional<uint32_t> row = twice.tagged_row("LFTSYS");
  twice.drive->with_state([&](auto& s) { s.nand.read(*row, page); });
  // Entry 1 is bytes 2 and 3.
  page[2] = page[0];  // entry 1 repeats entry 0
  page[3] = page[1];
  // Rewrites the page with its tag in the spare, so the decoder still finds it as an LFT page.
  twice.rewrite_page(*row, page, "LFTSYS");
  report = twice.decode();
  EXPECT_NE(faults_of(report).find("is listed twice"), std::string::npos) << faults_of(report);
}

TEST(TableDecoder, ABlockPastTheChipsLastIsNamedWithoutAStatusRead) {
  struct Case {
    uint16_t block;
    bool beyond;
  };
  // With 64 blocks per chip, 63 is the last valid block and 64 lies past it.
  for (const Case& c : {Case{63, false}, Case{64, true}}) {
    SCOPED_TRACE(c.block);
    TableDrive t;
    ASSERT_EQ(t.build(), 1);
    const std::optional<uint32_t> lft = t.tagged_row("LFTSYS");
    ASSERT_TRUE(lft);
    std::vector<uint8_t> page(2048);
    t.drive->with_state([&](auto& s) { s.nand.read(*lft, page); });
    table::put_be16(page, 0, c.block);  // entry 0: chip 0
    t.rewrite_page(*lft, page, "LFTSYS");
    // Commands are cleared so the status read count covers the decode alone: row 252 for block 63,
    // row 256 for block 64.
    t.drive->clear_commands();

    const std::string faults = faults_of(t.decode(true, true));
    const std::string beyond = "LFT page 0 entry 0 (CE 0 CH 0 block 0x" + hex(c.block) +
                               "): block 0x" + hex(c.block) + " is beyond the chip";
    EXPECT_EQ(faults.find(beyond) != std::string::npos, c.beyond) << faults;
    EXPECT_EQ(t.status_reads_of(c.block * 4u) == 0, c.beyond) << "status read sent or not";
  }
}

TEST(TableDecoder, AWctBlockTheMapDoesNotSetIsFoundBySearchingEveryBlock) {
  TableDrive t;
  ASSERT_EQ(t.build(), 1);
  const osprey::nand::TableReport built = t.decode();
  ASSERT_TRUE(built.sound()) << faults_of(built);
  EXPECT_EQ(built.searched_blocks, t.chip0_blocks_set());
  // Fewer than all 64 blocks of chip 0 are set in the map, so the second search below is visibly
  // larger.
  EXPECT_LT(built.searched_blocks, 64u);

  const uint32_t wct = built.wct_blocks[0];
  // Clears the bit of the first WCT block, so the map-driven search misses it and the decoder
  // falls back to the remaining blocks.
  osprey::nand::set_block_bit(&t.map(), 0, 0, wct / 8, wct % 8, 0);
  const osprey::nand::TableReport report = t.decode();
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.wct_blocks[0], wct);
  EXPECT_EQ(report.searched_blocks, 64u) << "the map's blocks, then the others";
  EXPECT_NE(faults_of(report).find("table block 0x" + hex(wct) +
                                   " of CE 0 CH 0 is not set in the block map"),
            std::string::npos)
      << faults_of(report);
}

TEST(TableDecoder, WithoutRecordsItChecksThePagesAlone) {
  TableDrive t;
  ASSERT_EQ(t.build(), 1);
  // Passing false hands the decoder no map and no system record.
  const osprey::nand::TableReport report = t.decode(false);
  EXPECT_TRUE(report.sound()) << faults_of(report);
  EXPECT_EQ(report.lft_pages, 1u);
  EXPECT_EQ(report.tat_pages, 1u);
  EXPECT_TRUE(report.deep) << "without the map the marks come from the flash";
  EXPECT_EQ(report.searched_blocks, 64u);
}

}  // namespace
}  // namespace nand_test
