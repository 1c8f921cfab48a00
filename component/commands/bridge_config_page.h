#pragma once
// The bridge's 256-byte configuration page: a checksum in bytes 0-1 that
// makes the sum of all big-endian 16-bit words 0, the suspend switch and the
// timer.

#include <cstddef>
#include <cstdint>
#include <span>

namespace osprey::commands::bridge_page {

inline constexpr size_t kBytes = 256;
inline constexpr size_t kSuspendSwitch = 0xF9;  // 1 on, 0 off
inline constexpr size_t kTimerHigh = 0xFA;
inline constexpr size_t kTimerLow = 0xFB;

using Page = std::span<uint8_t, kBytes>;
using ConstPage = std::span<const uint8_t, kBytes>;

inline uint16_t word_sum(ConstPage page) {
  uint16_t sum = 0;
  for (size_t i = 0; i < kBytes; i += 2)
    sum = static_cast<uint16_t>(sum + (page[i] << 8 | page[i + 1]));
  return sum;
}

inline bool sealed(ConstPage page) {
  return word_sum(page) == 0;
}

// Rewrites bytes 0-1 so that the words sum to 0.
inline void seal(Page page) {
  page[0] = 0;
  page[1] = 0;
  const uint16_t checksum = static_cast<uint16_t>(0x10000 - word_sum(page));
  page[0] = static_cast<uint8_t>(checksum >> 8);
  page[1] = static_cast<uint8_t>(checksum);
}

inline uint16_t timer(ConstPage page) {
  return static_cast<uint16_t>(page[kTimerHigh] << 8 | page[kTimerLow]);
}

}  // namespace osprey::commands::bridge_page
