#pragma once
// The firmware image: its CRC-16 seal and where its version bytes lie.
// Pure functions over bytes, used by the file reader, the download and the
// simulated controller alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace usbflash {

// Four version bytes in file order, two BCD digits each; 0xFF in byte 0
// means "no version".
using BinVersion = std::array<uint8_t, 4>;

// CRC-16/USB over `length` bytes; 0 when length <= 0.
uint16_t Calc_CRC16(int32_t length, const uint8_t* data);

// Writes the CRC of bytes 0..0xBFFD into 0xBFFE (low) and 0xBFFF (high).
// `image` must hold the whole firmware area.
void SealImage(std::span<uint8_t> image);

// Where the version bytes lie by the layout rules: 0x1003 when a vendor word
// marks that layout, else 0x4000; nothing when the image is too short.
std::optional<size_t> VersionOffsetInImage(std::span<const uint8_t> image);

// The version bytes by the layout rules: at 0x1003 when a vendor word marks
// that layout, else at 0x4000. All zeros, or an image too short to hold the
// bytes to be read, give the no-version mark {0xFF, 0, 0, 0}.
BinVersion VersionFromImage(std::span<const uint8_t> image);

// One BCD byte as a number: 0x82 -> 82.
int BcdToNumber(uint8_t bcd);

}  // namespace usbflash
