// Block maps through IOspreyCtrl slots 30 to 33.

#include <gtest/gtest.h>

#include "tests/osprey/component_fixture.h"

namespace {

using osprey::testing::ComPtr;
using osprey::testing::create;

// Every test makes a fresh IOspreyCtrl through the class factory, released by ComPtr when the
// fixture ends.
class BlockMaps : public ::testing::Test {
 protected:
  void SetUp() override { create(IID_IOspreyCtrl, ctrl_); }
  ComPtr<IOspreyCtrl> ctrl_;
};

TEST_F(BlockMaps, NewSetHasItsCountsAndEverythingZero) {
  // The arguments are the LUN, CE and CH counts and the bitmap bytes per chip, as the field checks
  // below confirm.
  UFDBlockMapSet* set = ctrl_->CreateUFDBlockMap(2, 2, 4, 64);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->lunCount, 2);
  EXPECT_EQ(set->ceCount, 2);
  EXPECT_EQ(set->chCount, 4);
  // maps has 32 slots; only the first lunCount are allocated and the rest must stay null.
  for (int lun = 0; lun < 32; ++lun) {
    UFDBlockMap* map = set->maps[lun];
    if (lun >= 2) {
      EXPECT_EQ(map, nullptr);
      continue;
    }
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->ceCount, 2);
    EXPECT_EQ(map->chCount, 4);
    // Packed fields are read by value: they need not be aligned.
    EXPECT_EQ(DWORD{map->entries}, 64u);
    for (int chip = 0; chip < 16; ++chip)
      EXPECT_EQ(DWORD{map->counters[chip]}, 0u);
    for (BYTE ce = 0; ce < 2; ++ce)
      for (BYTE ch = 0; ch < 4; ++ch)
        for (DWORD byte = 0; byte < 64; ++byte)
          ASSERT_EQ(map->bitmaps[ce][ch][byte], 0) << int(ce) << int(ch) << byte;
  }
  ctrl_->DeleteUFDBlockMap(set);
}

TEST_F(BlockMaps, SetAndGetAddressOneBitOfOneChip) {
  UFDBlockMapSet* set = ctrl_->CreateUFDBlockMap(1, 4, 4, 16);
  ASSERT_NE(set, nullptr);
  UFDBlockMap* map = set->maps[0];
  // Each call names CE, CH, byte and bit: bit 7 of byte 15 sets mask 0x80, bit 0 of byte 0 sets
  // 0x01.
  ctrl_->SetUFDBlockMap(map, 3, 2, 15, 7, 1);
  ctrl_->SetUFDBlockMap(map, 0, 0, 0, 0, 1);
  EXPECT_EQ(map->bitmaps[3][2][15], 0x80);
  EXPECT_EQ(map->bitmaps[0][0][0], 0x01);
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 3, 2, 15, 7), 1);
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 3, 2, 15, 6), 0);
  // Swapping CE and CH reads another chip's bitmap, which is still zero.
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 2, 3, 15, 7), 0);
  ctrl_->SetUFDBlockMap(map, 3, 2, 15, 7, 0);
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 3, 2, 15, 7), 0);
  // Clearing one bit leaves the other chip's byte as it was.
  EXPECT_EQ(map->bitmaps[0][0][0], 0x01);
  ctrl_->DeleteUFDBlockMap(set);
}

TEST_F(BlockMaps, PlacesOutsideTheMapAreIgnoredAndAnsweredWithFF) {
  UFDBlockMapSet* set = ctrl_->CreateUFDBlockMap(1, 2, 2, 8);
  ASSERT_NE(set, nullptr);
  UFDBlockMap* map = set->maps[0];
  struct Case {
    const char* name;
    UFDBlockMap* map;
    BYTE ce, ch;
    DWORD byte;
    BYTE bit;
  };
  // Each case is outside the 2 x 2 x 8 map in one coordinate, or has no map; Set must write
  // nothing and Get must answer 0xFF rather than 0 or 1.
  const Case cases[] = {
      {"bit 8", map, 0, 0, 0, 8},
      {"bit 255", map, 1, 1, 7, 255},
      {"CE of the map", map, 2, 0, 0, 0},
      {"CE beyond the layout", map, 4, 0, 0, 0},
      {"CH", map, 0, 2, 0, 0},
      {"byte", map, 0, 0, 8, 0},
      {"far byte", map, 1, 1, 0xFFFFFFFF, 0},
      {"no map", nullptr, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl_->SetUFDBlockMap(c.map, c.ce, c.ch, c.byte, c.bit, 1);
    EXPECT_EQ(ctrl_->GetUFDBlockMap(c.map, c.ce, c.ch, c.byte, c.bit), 0xFF);
  }
  // Checking every byte afterwards shows none of the refused writes landed anywhere.
  for (BYTE ce = 0; ce < 2; ++ce)
    for (BYTE ch = 0; ch < 2; ++ch)
      for (DWORD byte = 0; byte < 8; ++byte)
        EXPECT_EQ(map->bitmaps[ce][ch][byte], 0);
  ctrl_->DeleteUFDBlockMap(set);
}

TEST_F(BlockMaps, CountsBeyondTheLayoutGiveNoSet) {
  // More than 32 LUNs, 4 CEs or 4 CHs gives no set, while the largest layout 32 x 4 x 4 is
  // accepted; deleting a null set must be harmless.
  EXPECT_EQ(ctrl_->CreateUFDBlockMap(33, 1, 1, 8), nullptr);
  EXPECT_EQ(ctrl_->CreateUFDBlockMap(1, 5, 1, 8), nullptr);
  EXPECT_EQ(ctrl_->CreateUFDBlockMap(1, 1, 5, 8), nullptr);
  UFDBlockMapSet* full = ctrl_->CreateUFDBlockMap(32, 4, 4, 1);
  ASSERT_NE(full, nullptr);
  ctrl_->DeleteUFDBlockMap(full);
  ctrl_->DeleteUFDBlockMap(nullptr);
}

TEST_F(BlockMaps, EmptyBitmapsHoldNoBlocks) {
  UFDBlockMapSet* set = ctrl_->CreateUFDBlockMap(1, 1, 1, 0);
  ASSERT_NE(set, nullptr);
  // With zero bytes per chip even byte 0 is outside the map, so the answer is 0xFF.
  EXPECT_EQ(ctrl_->GetUFDBlockMap(set->maps[0], 0, 0, 0, 0), 0xFF);
  ctrl_->DeleteUFDBlockMap(set);
}

}  // namespace

namespace {

// During a scan the entries field carries another count in its upper half;
// no access may reach past the bitmap that was allocated.
TEST_F(BlockMaps, AccessesStayInsideTheAllocatedBitmap) {
  UFDBlockMapSet* set = ctrl_->CreateUFDBlockMap(1, 1, 1, 0x200);
  ASSERT_NE(set, nullptr);
  UFDBlockMap* map = set->maps[0];
  // Only the low half 0x200 may bound accesses: byte 0x300 is below the whole value 0x00100200 but
  // beyond the 0x200 bytes allocated, so it must be refused.
  map->entries = 0x00100200;
  ctrl_->SetUFDBlockMap(map, 0, 0, 0x300, 1, 1);
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 0, 0, 0x300, 1), 0xFF);
  ctrl_->SetUFDBlockMap(map, 0, 0, 0x1FF, 7, 1);
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 0, 0, 0x1FF, 7), 1);
  // Bit 8 is refused even in a byte that is inside the map.
  EXPECT_EQ(ctrl_->GetUFDBlockMap(map, 0, 0, 0x1FF, 8), 0xFF);
  ctrl_->DeleteUFDBlockMap(set);
}

}  // namespace
