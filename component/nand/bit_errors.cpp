#include "component/nand/bit_errors.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The count runs over every page read back. Where the build's target does not
// promise the processor's population count (x86-64's baseline does not), one
// copy is made with it and one without, and the loader picks the one the
// processor can run.
#if defined(__x86_64__) && !defined(__POPCNT__)
#define QRT_WITH_POPCOUNT __attribute__((target_clones("popcnt", "default")))
#else
#define QRT_WITH_POPCOUNT
#endif

namespace osprey::nand {

QRT_WITH_POPCOUNT int differing_bits(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t length = std::min(a.size(), b.size());
  size_t at = 0;
  int bits = 0;
  for (; at + sizeof(uint64_t) <= length; at += sizeof(uint64_t)) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data() + at, sizeof x);
    std::memcpy(&y, b.data() + at, sizeof y);
    bits += std::popcount(x ^ y);
  }
  for (; at < length; ++at)
    bits += std::popcount(static_cast<unsigned>(a[at] ^ b[at]));
  return bits;
}

}  // namespace osprey::nand
