// The system block search and the block stress test through the public
// interface against the simulated flash drive: the candidates tested, the
// table entries appended, the map bits and counters, the bad-block
// fallback of one-plane flash, the block map dump and the failure dumps.

#include <filesystem>

#include "platform/trace/trace.h"
#include "tests/storage_integration/nand_production_fixture.h"

namespace {

using namespace nand_test;
using SystemBlockSearch = NandProduction;

constexpr uint16_t kPages = 64;

// The search record: one chip, a search area of the first 64 blocks, bit
// error limit 4.
void search_record(UFDFlashInfo& info, uint8_t pairs) {
  info.chipCount = 1;
  info.systemSearchPages = 64 * kPages;
  info.blockPairs = pairs;
  info.bitErrorLimit = 4;
  info.accessParameter = 0;
  info.flags = 0;
  info.productionMode = 0;
}

uint32_t block_of(const UFDBlockEntry& e) {
  return e.byteIndex * 8 + e.bitIndex;
}

TEST_F(SystemBlockSearch, PairsAreProvenAndAFailingBlockIsReportedOrMarked) {
  for (const uint8_t flags : {0x02, 0x04}) {
    SCOPED_TRACE(flags);
    UFDBlockMap* map = flash(geometry(1, 512, kPages), [](FlashDriveState& s) {
      s.nand.set_factory_mark(row(0, 1, kPages), sim::storage::kMarkFirstPage);
      s.nand.set_error_count(row(0, 3, kPages), 5);
    });
    search_record(info_, 2);
    info_.flags = flags;
    UFDBlockEntry untouched{};
    std::memset(&untouched, 0xAB, sizeof untouched);
    std::fill(entries_.begin(), entries_.end(), untouched);
    platform::trace::Capture capture;

    ASSERT_EQ(find(map), 1);

    ASSERT_EQ(table_.count, 4u);
    EXPECT_EQ(block_of(entries_[0]), 2u);
    EXPECT_EQ(block_of(entries_[1]), 4u);
    EXPECT_EQ(block_of(entries_[2]), 5u);
    EXPECT_EQ(block_of(entries_[3]), 6u);
    EXPECT_EQ(entries_[3].ce, 0);
    EXPECT_EQ(entries_[3].ch, 0);
    EXPECT_EQ(uint32_t{entries_[3].firstTableByteIndex}, uint32_t{untouched.firstTableByteIndex});
    EXPECT_EQ(map->bitmaps[0][0][0], 0x7E) << "the bad block and every tested one";
    EXPECT_EQ(uint32_t{map->counters[0]}, 6u);
    EXPECT_TRUE(capture.has_debug("FpB0(Path2, CE0, CH0, 0, 2)=>BLK1"));
    EXPECT_TRUE(capture.has_debug("FpB1(Path2, CE0, CH0, 0, 5)=>BLK3"));
    EXPECT_TRUE(capture.has_debug(" @@ ECC Setting [0x2608] = 0x01"));
    if (flags == 0x02) {
      EXPECT_TRUE(capture.has_debug("RWFail(2), Addr=c0, Err=5, Byte=0x0"));
      EXPECT_FALSE(marked(row(0, 3, kPages)));
      const std::string dump = dump_file("BlockMap_00.txt");
      ASSERT_EQ(dump.size(), 64u);
      EXPECT_EQ(dump[0], 0x02) << "the map as the search found it";
    } else {
      EXPECT_TRUE(capture.has_debug("MarkBad(2), Addr=c0, Err=5, Byte=0x0"));
      EXPECT_TRUE(marked(row(0, 3, kPages)));
      EXPECT_TRUE(
          std::filesystem::exists(dumps_.path() / "MarkBad(2), Addr=c0, Err=5, Byte=0x0_1"));
      EXPECT_TRUE(
          std::filesystem::exists(dumps_.path() / "MarkBad(2), Addr=c0, Err=5, Byte=0x0_2"));
    }
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

// With 16 KiB pages a block is tested in chunks of 4 pages; a failure in the
// second chunk names the block's row, not the chunk's. The error count is not
// a byte: 256 flipped bits in one KiB fail a limit of 4.
TEST_F(SystemBlockSearch, AFailingChunkNamesItsBlockAndCountsPastAByte) {
  for (const uint8_t flags : {0x00, 0x04}) {
    SCOPED_TRACE(flags);
    NandGeometry g = geometry(1, 512, kPages);
    g.sectors_per_page = 32;
    UFDBlockMap* map = flash(g, [](FlashDriveState& s) { s.nand.set_page_errors(4, 256); });
    search_record(info_, 1);
    info_.flags = flags;
    platform::trace::Capture capture;

    ASSERT_EQ(find(map), 1);

    EXPECT_TRUE(capture.has_debug("@@ 16KPage!!"));
    const char* text =
        flags ? "MarkBad(2), Addr=0, Err=256, Byte=0x0" : "RWFail(2), Addr=0, Err=256, Byte=0x0";
    EXPECT_TRUE(capture.has_debug(text));
    EXPECT_EQ(marked(row(0, 0, kPages)), flags != 0);
    EXPECT_EQ(std::filesystem::exists(dumps_.path() / (std::string(text) + "_1")), flags != 0);
    EXPECT_EQ(block_of(entries_[0]), 1u);
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

// More than 10 failed tests end a search: the tenth still lets it find its
// blocks, the eleventh does not.
TEST_F(SystemBlockSearch, TenFailedTestsAreToleratedAndTheEleventhEndsTheSearch) {
  for (const uint32_t failing : {10u, 11u}) {
    SCOPED_TRACE(failing);
    UFDBlockMap* map = flash(geometry(1, 512, kPages), [&](FlashDriveState& s) {
      for (uint32_t block = 0; block < failing; ++block)
        s.nand.set_error_count(row(0, block, kPages), 5);
    });
    search_record(info_, 1);
    platform::trace::Capture capture;

    EXPECT_EQ(find(map), failing == 10 ? 1 : 0);

    EXPECT_EQ(table_.count, failing == 10 ? 2u : 0u);
    EXPECT_EQ(capture.has_debug(" @@ Stress Test Fail 10 Blocks"), failing == 11);
    EXPECT_EQ(uint32_t{map->counters[0]}, failing == 10 ? 12u : 11u);
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

TEST_F(SystemBlockSearch, OnePlaneFallsBackToBadBlocksAndSwapsEntries) {
  UFDBlockMap* map = flash(geometry(1, 512, kPages), [](FlashDriveState& s) {
    std::vector<uint8_t> data(4096, 0x5A);
    const uint8_t tag[] = {'B', 'B', 'I', 'S', 'Y', 'S'};
    s.nand.program(row(0, 0, kPages), data, tag);
  });
  map->bitmaps[0][0][0] = 0xFF;  // the search area holds no free block
  search_record(info_, 2);
  info_.systemSearchPages = 8 * kPages;
  info_.productionMode = 16;
  platform::trace::Capture capture;

  ASSERT_EQ(find(map), 1);

  EXPECT_TRUE(capture.has_debug(" @@ Find Good Block Fail"));
  EXPECT_TRUE(capture.has_debug("BST of Bad Block(2), Addr=0"));
  EXPECT_TRUE(capture.has_debug("This Block is Bad Block Info BBISYS: 0x00000000"));
  EXPECT_TRUE(capture.has_debug("FBB0(Path2, CE0, CH0, 0, 2)=>BLK2"));
  ASSERT_EQ(table_.count, 4u);
  EXPECT_EQ(block_of(entries_[0]), 1u);
  EXPECT_EQ(block_of(entries_[1]), 8u) << "entries 1 and 2 exchanged";
  EXPECT_EQ(block_of(entries_[2]), 2u);
  EXPECT_EQ(block_of(entries_[3]), 9u);
  EXPECT_TRUE(capture.has_debug("FindISPAndCIS(2), BLK[3]=0x00000009"));
  EXPECT_EQ(info_.resultFlags & 0x04, 0u);
}

TEST_F(SystemBlockSearch, PairCountZeroFindsAPairOnEveryChip) {
  UFDBlockMap* map = flash(geometry(2, 512, kPages), [](FlashDriveState&) {});
  search_record(info_, 0);
  ASSERT_EQ(find(map), 1);
  EXPECT_EQ(info_.blockPairs, 1);
  ASSERT_EQ(table_.count, 2u) << "the pair of the last chip";
  EXPECT_EQ(entries_[0].ch, 1);
  EXPECT_EQ(block_of(entries_[1]), 1u);
  EXPECT_EQ(map->bitmaps[0][0][0], 0x03);
  EXPECT_EQ(map->bitmaps[0][1][0], 0x03);
}

// The per-chip pair search gives up on the chip where the eleventh test
// failed and leaves its CH in record byte 7 and its CE in byte 8.
TEST_F(SystemBlockSearch, PairCountZeroGivesUpNamingTheChip) {
  UFDBlockMap* map = flash(geometry(2, 512, kPages), [](FlashDriveState& s) {
    for (uint32_t block = 0; block < 11; ++block)
      s.nand.set_error_count(row(1, block, kPages), 5);
  });
  search_record(info_, 0);
  auto* record = reinterpret_cast<uint8_t*>(&info_);
  record[7] = record[8] = 0xEE;
  ASSERT_EQ(find(map), 0);
  EXPECT_EQ(record[7], 1) << "CH";
  EXPECT_EQ(record[8], 0) << "CE";
}

TEST_F(SystemBlockSearch, RefusalsAndAFullTableChangeNothing) {
  UFDBlockMap* map = flash(geometry(1, 512, kPages), [](FlashDriveState&) {});
  search_record(info_, 2);
  table_.count = 4;  // the target is met already
  EXPECT_EQ(ctrl_->FindISPAndCISUseBlock(handles_.data(), kIndex, map, &table_, &info_), 1);
  EXPECT_EQ(table_.count, 4u);
  info_.chipCount = 0;  // no chips to walk
  EXPECT_EQ(find(map), 0);
  info_.chipCount = 1;
  info_.sectorsPerPage = 0;  // tests nothing
  EXPECT_EQ(find(map), 0);
  info_.sectorsPerPage = 64;  // 256 KiB chunks
  EXPECT_EQ(find(map), 0);
  UFDBlockTable no_entries{0, nullptr};
  EXPECT_EQ(ctrl_->FindISPAndCISUseBlock(handles_.data(), kIndex, map, &no_entries, &info_), 0);
  for (const auto& c : drive_->commands())
    EXPECT_NE(c.cdb[6], 0x8B) << "nothing was written";
  EXPECT_EQ(map->bitmaps[0][0][0], 0x00);
}

}  // namespace
