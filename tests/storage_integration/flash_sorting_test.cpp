// MLC and TLC sorting through the public interface against the simulated
// flash drive: the blocks marked, map bits and counters, the VB list handed
// to the controller, the record file, early ends and refused records.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "osprey.h"
#include "platform/trace/trace.h"
#include "sim/storage/fault_plan.h"
#include "sim/storage/flash_drive.h"
#include "tests/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

using sim::storage::FlashDrive;
using sim::storage::FlashDriveState;
using sim::storage::NandArray;
using sim::storage::NandGeometry;

constexpr BYTE kIndex = 2;
constexpr uint8_t kMlcLimit = 0x20, kTlcLimit = 0x30;

class FlashSorting : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = machine_.add_flash_drive();
    machine_.install();
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
    handles_.fill(INVALID_HANDLE_VALUE);
    ASSERT_EQ(
        ctrl_->OpenDiskPathBySymbolicName(handles_.data(), kIndex, discovery_test::kFlashDiskName),
        1);
    ASSERT_EQ(ctrl_->SetDebugDmpFilePathSS(reinterpret_cast<const char16_t*>(u"/tmp/")), 1);
  }
  void TearDown() override {
    if (set_ != nullptr)
      ctrl_->DeleteUFDBlockMap(set_);
    ctrl_->CloseDiskPath(handles_.data(), kIndex);
  }

  // A fresh flash prepared by `prepare`, scanned, and a record describing it.
  template <typename Prepare>
  UFDBlockMap* flash(const NandGeometry& g, Prepare prepare) {
    drive_->with_state([&](FlashDriveState& s) {
      s.nand = NandArray(g);
      prepare(s);
    });
    set_ = ctrl_->CreateUFDBlockMap(1, g.ce_count, g.ch_count, g.blocks_per_chip / 8);
    EXPECT_EQ(
        ctrl_->ScanFlashBlock(handles_.data(), kIndex, set_->maps[0], g.pages_per_block, 0, 0), 1);
    info_ = UFDFlashInfo{};
    info_.chipCount = static_cast<BYTE>(g.ce_count * g.ch_count);
    info_.planeNumber = 2;
    info_.internalChips = 1;
    info_.basicBlocks = static_cast<WORD>(g.blocks_per_chip);
    info_.actualPages = g.pages_per_block;
    info_.sectorsPerPage = g.sectors_per_page;
    info_.flags = 0x02;  // record file
    info_.baseFlashType = 0x0022;
    info_.productionMode = 8;
    set_limits(kMlcLimit, kTlcLimit);
    drive_->clear_commands();
    return set_->maps[0];
  }

  void set_limits(uint8_t mlc, uint8_t tlc) {
    std::memcpy(reinterpret_cast<uint8_t*>(&info_) + 31, &mlc, 1);
    std::memcpy(reinterpret_cast<uint8_t*>(&info_) + 32, &tlc, 1);
  }

  int32_t sort(UFDBlockMap* map) {
    table_.count = 0;
    return ctrl_->FindISPAndCISUseBlock(handles_.data(), kIndex, map, &table_, &info_);
  }

  std::string record() const {
    std::ifstream in(dumps_.path() / "SortingRec.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool marked(uint32_t row) {
    bool bad = false;
    drive_->with_state([&](const FlashDriveState& s) { bad = s.nand.bad_blocks().contains(row); });
    return bad;
  }

  size_t flash_tests(uint8_t mode) const {
    size_t n = 0;
    for (const auto& c : drive_->commands())
      n += c.cdb.size() > 6 && c.cdb[0] == 0xEE && c.cdb[1] == 0xF8 && c.cdb[6] == mode;
    return n;
  }

  testing_support::TempFolder dumps_;
  ScopedEnv dump_dir_{"QRT_DUMP_DIR", dumps_.path().c_str()};
  discovery_test::SimulatedDisks machine_;
  std::shared_ptr<FlashDrive> drive_;
  std::array<HANDLE, 256> handles_{};
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  UFDBlockMapSet* set_ = nullptr;
  UFDFlashInfo info_{};
  std::vector<UFDBlockEntry> entries_ = std::vector<UFDBlockEntry>(8);
  UFDBlockTable table_{0, entries_.data()};
};

NandGeometry geometry(uint8_t ch_count, uint32_t blocks, uint16_t pages) {
  NandGeometry g;
  g.ch_count = ch_count;
  g.blocks_per_chip = blocks;
  g.pages_per_block = pages;
  return g;
}

uint32_t row(uint8_t ch, uint32_t block, uint32_t pages) {
  return block * pages | uint32_t{ch} << 24;
}

TEST_F(FlashSorting, MlcMarksTheBlocksOverTheLimitAndRecordsEveryBlock) {
  UFDBlockMap* map = flash(geometry(2, 512, 64), [](FlashDriveState& s) {
    s.nand.set_error_count(row(0, 10, 64), kMlcLimit + 1);
    s.nand.set_error_count(row(0, 11, 64), kMlcLimit);
    s.nand.set_error_count(row(1, 50, 64), 0x40);
    s.nand.set_factory_mark(row(1, 7, 64), sim::storage::kMarkFirstPage);
    s.nand.set_error_count(row(0, 20, 64), 0x50);
    s.flash_test.unmarkable.insert(row(0, 20, 64));
  });
  ASSERT_EQ(map->bitmaps[0][1][0], 0x80) << "the scan found the factory-bad block";

  ASSERT_EQ(sort(map), 1);

  EXPECT_TRUE(marked(row(0, 10, 64)));
  EXPECT_TRUE(marked(row(1, 50, 64)));
  EXPECT_FALSE(marked(row(0, 11, 64)));
  EXPECT_FALSE(marked(row(0, 20, 64)));
  EXPECT_EQ(map->bitmaps[0][0][20 / 8], 1 << (20 % 8)) << "an unmarkable block is kept in the map";
  EXPECT_EQ(map->counters[0], 4u);
  EXPECT_TRUE(info_.flags & 0x04);
  EXPECT_EQ(flash_tests(0x88), 256u) << "one MLC VB write per VB of the chip";
  EXPECT_EQ(flash_tests(0x80), 1024u);

  const std::string text = record();
  EXPECT_EQ(text.rfind("SLC: CE 0, CH 0\nMLC, Path2, Addr=0x00000000, ECC=0x00\n", 0), 0u);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000280, ECC=0x21\n"), std::string::npos);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x000002C0, ECC=0x20\n"), std::string::npos);
  EXPECT_NE(text.find("SLC: CE 0, CH 1\n"), std::string::npos);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x01000C80, ECC=0x40\n"), std::string::npos);
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000500, ECC=0xCC\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 28), "Total Bad Block Count = 0x4\n");

  // A fresh scan finds the marked blocks bad.
  UFDBlockMapSet* again = ctrl_->CreateUFDBlockMap(1, 1, 2, 64);
  ASSERT_EQ(ctrl_->ScanFlashBlock(handles_.data(), kIndex, again->maps[0], 64, 0, 0), 1);
  EXPECT_EQ(again->maps[0]->bitmaps[0][0][1], 1 << 2);  // block 10
  EXPECT_EQ(again->maps[0]->bitmaps[0][1][0], 0x80);    // block 7
  EXPECT_EQ(again->maps[0]->bitmaps[0][1][6], 1 << 2);  // block 50
  ctrl_->DeleteUFDBlockMap(again);
}

TEST_F(FlashSorting, TlcProvesSlcVbsHandsThemToTheControllerAndChecksTheCopies) {
  // One chip of two dies of 256 blocks; 16-page blocks keep the test small.
  UFDBlockMap* map = flash(geometry(1, 512, 16), [](FlashDriveState& s) {
    s.flash_test.sorting.dies = 2;
    s.nand.set_error_count(row(0, 3, 16), 0x40);
    s.nand.set_error_count(row(0, 5, 16), 0x40);
    s.flash_test.unmarkable.insert(row(0, 5, 16));
    s.flash_test.tlc_error_counts[row(0, 220, 16)] = kTlcLimit + 1;
    s.flash_test.tlc_error_counts[row(0, 460, 16)] = kTlcLimit;
  });
  info_.internalChips = 2;
  info_.basicBlocks = 256;
  info_.actualPages = 48;
  info_.baseFlashType = 0x2032;
  platform::trace::Capture capture;

  ASSERT_EQ(sort(map), 1);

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
  EXPECT_TRUE(marked(row(0, 3, 16)));
  EXPECT_TRUE(marked(row(0, 220, 16)));
  EXPECT_FALSE(marked(row(0, 460, 16)));
  // The unmarkable block and its VB's first block are kept in the map.
  EXPECT_EQ(map->bitmaps[0][0][0], (1 << 4) | (1 << 5));
  EXPECT_EQ(map->counters[0], 3u);

  const std::string text = record();
  EXPECT_EQ(text.rfind("SLC of Lun 0: CE 0, CH 0\nSLC, Path2, Addr=0x00000000, ECC=0x00\n", 0), 0u);
  EXPECT_NE(text.find("SLC, Path2, Addr=0x00000030, ECC=0x40\n"), std::string::npos);
  EXPECT_NE(text.find("SLC of Lun 1: CE 0, CH 0\n"), std::string::npos);
  EXPECT_NE(text.find("TLC: CE 0, CH 0\nTLC, Path2, Addr=0x00000D60, ECC=0x00\n"),
            std::string::npos);  // block 214 is the first checked
  EXPECT_NE(text.find("TLC, Path2, Addr=0x00000DC0, ECC=0x31\n"), std::string::npos);
  EXPECT_EQ(text.find("TLC, Path2, Addr=0x00001000,"), std::string::npos)
      << "the first Start blocks of LUN 1 are SLC";
  EXPECT_EQ(text.substr(text.size() - 28), "Total Bad Block Count = 0x3\n");
}

TEST_F(FlashSorting, ElevenFailedEccReadsEndTheRunWithTotalsStored) {
  UFDBlockMap* map = flash(geometry(1, 512, 64), [](FlashDriveState&) {});
  // The FIFO fill and 256 VB writes pass; every flash test read after them fails.
  drive_->inject({sim::storage::FaultKind::kCheckCondition, 258, 100000, 0x08,
                  sim::storage::CommandKind::kOther});
  EXPECT_EQ(sort(map), 0);
  EXPECT_EQ(map->counters[0], 11u);
  EXPECT_EQ(flash_tests(0x80), 110u);
  const std::string text = record();
  EXPECT_NE(text.find("MLC, Path2, Addr=0x00000280, ECC=0xFF\nTotal Bad Block Count = 0xB\n"),
            std::string::npos);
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
  for (const auto& c : cases) {
    info_ = good;
    c.change(info_);
    EXPECT_EQ(sort(map), 0) << c.what;
    EXPECT_TRUE(drive_->commands().empty()) << c.what;
    EXPECT_EQ(info_.flags, good.flags) << c.what;
  }
  info_ = good;
  map->chCount = 3;
  EXPECT_EQ(sort(map), 0) << "three channels";
  map->chCount = 1;
  EXPECT_TRUE(drive_->commands().empty());
}

}  // namespace
