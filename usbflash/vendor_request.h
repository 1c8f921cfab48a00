#pragma once
// The eight-byte record through which callers describe a vendor request and
// receive its answer; laid out like a USB setup packet.

#include <array>
#include <cstdint>

namespace usbflash {

// [0] direction (bit 7: device-to-host), [1] bRequest, [2..3] wValue,
// [4..5] wIndex, [6..7] wLength, words little-endian. A read answers into
// the front of the record; AccessDevice then puts the device identity into
// bytes 4..7, high bytes first.
using VendorRequestRecord = std::array<uint8_t, 8>;

inline constexpr size_t kVendorRequestDataMax = 8;

// Values of byte [0].
inline constexpr uint8_t kVendorRequestIn = 0x80;
inline constexpr uint8_t kVendorRequestOut = 0x00;

constexpr VendorRequestRecord MakeVendorRequest(uint8_t direction, uint8_t request, uint16_t value,
                                                uint16_t index, uint16_t length) {
  return {direction,
          request,
          static_cast<uint8_t>(value & 0xFF),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index & 0xFF),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(length & 0xFF),
          static_cast<uint8_t>(length >> 8)};
}

}  // namespace usbflash
