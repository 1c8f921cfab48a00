/*
 * Checks the image helpers against fixed inputs: the CRC16 routine and the seal that stores it at
 * the end of a 0xC000-byte image, where the version bytes are taken from under each mark layout,
 * the BCD conversion, and the restart key parsed from an environment variable. One layout table
 * drives both the in-memory reader and the file reader, so a rule change needs only one new row.
 */
#include <cstdlib>
#include <cstring>

#include "common/px720/image_layout.h"
#include "platform/text/text.h"
#include "tests/usbflash/sim_fixture.h"
#include "usbflash/image_version.h"
#include "usbflash/restart_key.h"

namespace usbflash::testing {
namespace {

using ::testing::ElementsAre;

uint16_t crc_of(const char* text) {
  return Calc_CRC16(static_cast<int32_t>(std::strlen(text)),
                    reinterpret_cast<const uint8_t*>(text));
}

TEST(Crc16, MatchesTheCatalogueCheckValues) {
  EXPECT_EQ(crc_of("123456789"), 0xB4C8);
  EXPECT_EQ(crc_of("abc"), 0xA8B6);
  const uint8_t byte = 0x55;
  // Zero and negative lengths both give 0.
  EXPECT_EQ(Calc_CRC16(0, &byte), 0);
  EXPECT_EQ(Calc_CRC16(-5, &byte), 0);
}

TEST(Crc16, SealPutsTheChecksumLowByteFirst) {
  std::vector<uint8_t> image(0xC000, 0);
  // The CRC covers bytes 0 to 0xBFFD only, and sealing overwrites 0xBFFE (low byte) and 0xBFFF
  // (high byte), so this stray 0x12 is lost.
  image[0xBFFE] = 0x12;  // whatever the file held there is replaced
  SealImage(image);
  std::vector<uint8_t> zeros(0xBFFE, 0);
  uint16_t crc = Calc_CRC16(0xBFFE, zeros.data());
  EXPECT_EQ(image[0xBFFE], crc & 0xFF);
  EXPECT_EQ(image[0xBFFF], crc >> 8);
}

struct LayoutCase {
  const char* name;
  std::vector<std::pair<size_t, uint8_t>> bytes;
  size_t size;
  BinVersion expected;
};

// Offsets at or past c.size are dropped, e.g. size 0x4003 keeps 0x4000 to 0x4002 but not 0x4003.
std::vector<uint8_t> image_with(const LayoutCase& c) {
  std::vector<uint8_t> image(c.size, 0);
  for (auto [offset, value] : c.bytes)
    if (offset < image.size())
      image[offset] = value;
  return image;
}

// Two candidate version locations, four bytes each; the mark rows add a two-byte value stored low
// byte first.
const std::vector<std::pair<size_t, uint8_t>> kBothVersions = {
    {0x1003, 0x82}, {0x1004, 0x08}, {0x1005, 0x09}, {0x1006, 0x02},
    {0x4000, 0x11}, {0x4001, 0x22}, {0x4002, 0x33}, {0x4003, 0x44}};

std::vector<std::pair<size_t, uint8_t>> plus(std::vector<std::pair<size_t, uint8_t>> base,
                                             std::vector<std::pair<size_t, uint8_t>> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// 0x2109 or 0x17EF at 0x1007, or 0x2109 at 0x100F, selects the bytes at 0x1003; otherwise the
// bytes at 0x4000 are used. An all-zero image, a 0x1012-byte image and an unmarked image without
// byte 0x4003 give the no-version value {0xFF, 0, 0, 0}, while a marked image needs only 0x1013
// bytes.
const LayoutCase kLayouts[] = {
    {"0x2109 at 0x1007",
     plus(kBothVersions, {{0x1007, 0x09}, {0x1008, 0x21}}),
     0xC000,
     {0x82, 0x08, 0x09, 0x02}},
    {"0x17EF at 0x1007",
     plus(kBothVersions, {{0x1007, 0xEF}, {0x1008, 0x17}}),
     0xC000,
     {0x82, 0x08, 0x09, 0x02}},
    {"0x2109 at 0x100F",
     plus(kBothVersions, {{0x100F, 0x09}, {0x1010, 0x21}}),
     0xC000,
     {0x82, 0x08, 0x09, 0x02}},
    {"0x17EF at 0x100F is no mark",
     plus(kBothVersions, {{0x100F, 0xEF}, {0x1010, 0x17}}),
     0xC000,
     {0x11, 0x22, 0x33, 0x44}},
    {"no mark", kBothVersions, 0xC000, {0x11, 0x22, 0x33, 0x44}},
    {"all zero", {}, 0xC000, {0xFF, 0, 0, 0}},
    {"too short for the marks", kBothVersions, 0x1012, {0xFF, 0, 0, 0}},
    {"marked, ends before 0x4000",
     plus(kBothVersions, {{0x1007, 0x09}, {0x1008, 0x21}}),
     0x1013,
     {0x82, 0x08, 0x09, 0x02}},
    {"unmarked, too short for 0x4000", kBothVersions, 0x4003, {0xFF, 0, 0, 0}},
};

TEST(ImageLayout, VersionBytesFollowTheVendorMark) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionFromImage(image_with(c)), c.expected);
  }
}

TEST(ImageLayout, BcdBytesConvert) {
  EXPECT_EQ(BcdToNumber(0x82), 82);
  EXPECT_EQ(BcdToNumber(0x08), 8);
  // High nibble times ten plus low nibble, with no digit check: 0x0F gives 0 * 10 + 15.
  EXPECT_EQ(BcdToNumber(0x0F), 15);  // applied to any byte
}

class ImageVersionFile : public SimFixture {};

TEST_F(ImageVersionFile, ReadsTheFileByTheSameRules) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    write("fw.bin", image_with(c));
    ImageVersionRead read = ReadBinFileVersion(wpath("fw.bin"));
    EXPECT_EQ(read.status, ImageVersionRead::Status::kRead);
    EXPECT_EQ(read.version, c.expected);
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(ImageVersionFile, MissingFileGivesTheNoVersionMark) {
  ImageVersionRead read = ReadBinFileVersion(wpath("absent.bin"));
  EXPECT_EQ(read.status, ImageVersionRead::Status::kNotExist);
  EXPECT_EQ(read.version[0], 0xFF);
  EXPECT_THAT(lines(), ElementsAre("File NOT Exist"));
  // A folder is not an image file either.
  EXPECT_EQ(ReadBinFileVersion(platform::text::widen(dir_)).status,
            ImageVersionRead::Status::kNotExist);
}

TEST(RestartKey, DefaultsToTheSimulatedKeyAndTakesAValidSetting) {
  // Unset gives the built-in four bytes; a setting must be exactly eight hex digits in either
  // case, read pairwise, e.g. a1B2c3D4 to A1 B2 C3 D4.
  unsetenv(kRestartKeyVariable);
  EXPECT_THAT(RestartKey(), ElementsAre(0x50, 0x58, 0x37, 0x32));
  setenv(kRestartKeyVariable, "a1B2c3D4", 1);
  EXPECT_THAT(RestartKey(), ElementsAre(0xA1, 0xB2, 0xC3, 0xD4));
  // Wrong length, a non-hex digit, a sign or a leading space all fall back to the default; only a
  // non-empty bad value traces the complaint.
  for (const char* bad : {"a1b2c3", "a1b2c3d4e5", "a1b2c3zz", "+1b2c3d4", " 1b2c3d4", ""}) {
    setenv(kRestartKeyVariable, bad, 1);
    platform::trace::Capture capture;
    EXPECT_THAT(RestartKey(), ElementsAre(0x50, 0x58, 0x37, 0x32)) << bad;
    EXPECT_EQ(capture.debug_text().find("is not eight hex digits") != std::string::npos, *bad != 0)
        << bad;
  }
  unsetenv(kRestartKeyVariable);
}

}  // namespace
}  // namespace usbflash::testing
