/*
 * Computes and stores the image's CRC-16 and reads its four-byte version, whose offset depends on
 * whether a vendor word is found. An all-zero version, or an image too short to hold one, reads as
 * the no-version mark.
 */
#include "common/px720/image_layout.h"

#include <algorithm>

#include "common/px720/protocol.h"

namespace usbflash {
namespace {

constexpr uint16_t kCrcPolynomialReflected = 0xA001;
constexpr size_t kMarkedAreaSize = 16;  // 0x1003..0x1012: version and both vendor words
constexpr BinVersion kNoVersion = {px720::kNoVersionMark, 0, 0, 0};

bool word_is(std::span<const uint8_t> image, size_t offset, uint16_t word) {
  return image[offset] == (word & 0xFF) && image[offset + 1] == (word >> 8);
}

bool has_vendor_mark(std::span<const uint8_t> image) {
  return word_is(image, px720::kVendorWordOffsetB, 0x2109) ||
         word_is(image, px720::kVendorWordOffsetA, 0x2109) ||
         word_is(image, px720::kVendorWordOffsetA, 0x17EF);
}

}  // namespace

// The CRC starts at 0xFFFF, runs least significant bit first with the reflected polynomial, and is
// inverted at the end. A length of zero or less gives 0.
uint16_t Calc_CRC16(int32_t length, const uint8_t* data) {
  if (length <= 0)
    return 0;
  uint16_t crc = 0xFFFF;
  for (int32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolynomialReflected)
                      : static_cast<uint16_t>(crc >> 1);
  }
  return static_cast<uint16_t>(~crc);
}

void SealImage(std::span<uint8_t> image) {
  // The CRC covers every byte before kCrcOffset and is stored low byte first at kCrcOffset.
  uint16_t crc = Calc_CRC16(px720::kCrcOffset, image.data());
  image[px720::kCrcOffset] = static_cast<uint8_t>(crc & 0xFF);
  image[px720::kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

std::optional<size_t> VersionOffsetInImage(std::span<const uint8_t> image) {
  // The length test is made against the marked offset plus its 16-byte area, so has_vendor_mark
  // only reads bytes inside the image.
  if (image.size() < px720::kVersionOffsetMarked + kMarkedAreaSize)
    return std::nullopt;
  size_t offset = has_vendor_mark(image) ? px720::kVersionOffsetMarked : px720::kVersionOffsetPlain;
  if (image.size() < offset + sizeof(BinVersion))
    return std::nullopt;
  return offset;
}

BinVersion VersionFromImage(std::span<const uint8_t> image) {
  std::optional<size_t> offset = VersionOffsetInImage(image);
  if (!offset)
    return kNoVersion;
  BinVersion version;
  std::copy_n(image.begin() + static_cast<ptrdiff_t>(*offset), version.size(), version.begin());
  if (version == BinVersion{0, 0, 0, 0})
    return kNoVersion;
  return version;
}

// Each nibble is one decimal digit, so 0x42 gives 42.
int BcdToNumber(uint8_t bcd) {
  return (bcd >> 4) * 10 + (bcd & 0x0F);
}

}  // namespace usbflash
