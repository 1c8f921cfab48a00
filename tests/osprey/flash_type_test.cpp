// The base flash type of a flash ID, for each maker and cell type.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "component/nand/flash_parts.h"
#include "component/nand/flash_type.h"
#include "platform/trace/trace.h"
#include "tools/osprey/flash_type_text.h"

namespace {

struct Case {
  std::array<uint8_t, 5> id;
  uint16_t type;
};

TEST(FlashType, EachMakerDieCellAndPlaneRow) {
  const Case cases[] = {
      // Maker 0xEC: c from id[2] bits 3..2, p from id[4] bits 3..1, dies from id[2] bits 1..0.
      {{0xEC, 0xDE, 0x95, 0x76, 0x68}, 0x1222},  // special part, d = 1
      {{0xEC, 0xDE, 0xD5, 0x7A, 0x58}, 0x1222},  // special part, d = 1
      {{0xEC, 0xDE, 0x94, 0x76, 0x68}, 0x1024},  // not the special triple: rows apply
      {{0xEC, 0xD7, 0x15, 0x00, 0x04}, 0x1222},
      {{0xEC, 0xD7, 0x15, 0x00, 0x08}, 0x1224},
      {{0xEC, 0xD7, 0x19, 0x00, 0x04}, 0x1232},
      {{0xEC, 0xD7, 0x1A, 0x00, 0x09}, 0x1234},
      {{0xEC, 0xD7, 0x14, 0x76, 0x54}, 0x1022},
      {{0xEC, 0xD7, 0x14, 0x00, 0x08}, 0x1024},
      {{0xEC, 0xD7, 0x18, 0x00, 0x04}, 0x1032},
      {{0xEC, 0xD7, 0x18, 0x00, 0x08}, 0x1034},
      {{0xEC, 0xD7, 0x1C, 0x00, 0x04}, 0x0022},  // c = 0x0C matches no row
      // Maker 0x2C: q from id[4] bits 1..0.
      {{0x2C, 0x88, 0x05, 0x00, 0x01}, 0x3222},
      {{0x2C, 0x88, 0x05, 0x00, 0x02}, 0x3224},
      {{0x2C, 0x88, 0x09, 0x00, 0x01}, 0x3232},
      {{0x2C, 0x88, 0x0A, 0x00, 0x02}, 0x3234},
      {{0x2C, 0x88, 0x04, 0x00, 0x01}, 0x3022},
      {{0x2C, 0x88, 0x04, 0x00, 0x02}, 0x3024},
      {{0x2C, 0x88, 0x08, 0x00, 0x01}, 0x3032},
      {{0x2C, 0x88, 0x08, 0x00, 0x02}, 0x3034},
      {{0x2C, 0x88, 0x04, 0x00, 0x03}, 0x0022},  // q = 3
      // Makers 0x98 and 0x45: n = id[2] low nibble, r = id[4] bits 3..2.
      {{0x98, 0xDE, 0x04, 0x00, 0x04}, 0x5022},
      {{0x45, 0xDE, 0x04, 0x00, 0x08}, 0x5024},
      {{0x98, 0xDE, 0x05, 0x00, 0x08}, 0x5222},
      {{0x98, 0xDE, 0x05, 0x00, 0x0C}, 0x5224},
      {{0x98, 0xDE, 0x08, 0x00, 0x00}, 0x5032},
      {{0x45, 0xDE, 0x08, 0x00, 0x04}, 0x5034},
      {{0x98, 0xDE, 0x09, 0x00, 0x04}, 0x5232},
      {{0x98, 0xDE, 0x09, 0x00, 0x08}, 0x5234},
      {{0x98, 0xDE, 0x04, 0x00, 0x0C}, 0x0022},
      // Any other maker.
      {{0x89, 0x88, 0x05, 0x00, 0x01}, 0x0022},
  };
  platform::trace::Capture capture;
  for (const Case& c : cases) {
    capture.clear();
    EXPECT_EQ(osprey::nand::judge_base_flash_type(c.id), c.type)
        << std::hex << int{c.id[0]} << " " << int{c.id[1]} << " " << int{c.id[2]} << " "
        << int{c.id[4]};
    char line[40];
    std::snprintf(line, sizeof line, " @@ JudgeBaseFType = 0x%04X", c.type);
    EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{line});
  }
}

TEST(FlashType, MakerFactsAskedByCodeAndType) {
  using namespace osprey::nand;
  // Die doubling: a known maker's part with die bits exactly 1.
  EXPECT_TRUE(dies_built_as_ces(0x2C, 0x15));
  EXPECT_TRUE(dies_built_as_ces(0x45, 0x09));
  EXPECT_FALSE(dies_built_as_ces(0xEC, 0x16));
  EXPECT_FALSE(dies_built_as_ces(0x89, 0x15));
  // eD3: makers 0x98 and 0x45 with ID byte 2's low nibble 8.
  EXPECT_TRUE(ed3_part(0x45, 0xF8));
  EXPECT_FALSE(ed3_part(0x98, 0x09));
  EXPECT_FALSE(ed3_part(0xEC, 0x08));
  // Basic blocks of a die: entries x 8 or x 4 by maker, else the CH count.
  EXPECT_EQ(basic_blocks_of(0x89, 1024, 2, 3), 4096u);
  EXPECT_EQ(basic_blocks_of(0x45, 1024, 4, 3), 1024u);
  EXPECT_EQ(basic_blocks_of(0x12, 1024, 2, 3), 3u);
  // TLC rules by the type's maker digit; MLC types and other makers have none.
  const struct {
    uint32_t type;
    uint16_t scan_pages;
    bool even_partner;
  } tlc_cases[] = {{0x5032, 86, true}, {0x15234, 86, true}, {0x1034, 64, false},
                   {0x3032, 0, false}, {0x5022, 0, false},  {0x0032, 0, false}};
  for (const auto& c : tlc_cases) {
    EXPECT_EQ(tlc_rules(c.type).scan_pages, c.scan_pages) << std::hex << c.type;
    EXPECT_EQ(even_partner(c.type), c.even_partner) << std::hex << c.type;
    EXPECT_EQ(special_tlc(c.type), c.scan_pages != 0) << std::hex << c.type;
  }
}

TEST(FlashType, ToolNamesEachMakerGroup) {
  const struct {
    uint16_t type;
    const char* text;
  } cases[] = {
      {0x1024, "base type 0x1024 (maker 0xEC, one die, MLC, 4 planes)"},
      {0x3232, "base type 0x3232 (maker 0x2C, several dies, TLC, 2 planes)"},
      {0x5234, "base type 0x5234 (maker 0x98/0x45, several dies, TLC, 4 planes)"},
      {0x0022, "base type 0x0022 (maker other, one die, MLC, 2 planes)"},
      {0x2042, "base type 0x2042 (maker other, one die, unknown cells, 2 planes)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(osprey::tool::flash_type_text(c.type), c.text);
}

TEST(FlashType, ShortIdIsTheDefault) {
  const uint8_t id[] = {0xEC, 0xD7, 0x14, 0x76};
  EXPECT_EQ(osprey::nand::judge_base_flash_type(id), osprey::nand::kDefaultFlashType);
}

}  // namespace
