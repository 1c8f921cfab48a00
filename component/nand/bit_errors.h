#pragma once
// Counting the bits a read-back lost: the stress test, the table writers and
// the bad-block page compare written data with what came back.

#include <cstdint>
#include <span>

namespace osprey::nand {

// Bits that differ between two buffers, over the shorter one's length.
int differing_bits(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace osprey::nand
