// The bit count of a read-back and the random data written before it.

#include "component/nand/bit_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "component/nand/production_job.h"

namespace {

using osprey::nand::differing_bits;
using osprey::nand::random_bytes;

// Lengths around the eight-byte words the count works in; the flipped bits
// sit in the first and last byte, so a word or a tail left out shows.
TEST(DifferingBits, CountsEveryByteOfWordsAndTail) {
  for (const size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 1027u}) {
    std::vector<uint8_t> written(length, 0x5A), read(length, 0x5A);
    read[0] ^= 0x81;                           // two bits
    read[length - 1] ^= uint8_t{0xF0};         // four more, or the same byte's again
    const int expected = length == 1 ? 4 : 6;  // one byte: 0x81 ^ 0xF0 = 0x71
    EXPECT_EQ(differing_bits(written, read), expected) << length;
  }
}

TEST(DifferingBits, AllBitsAndShorterLength) {
  const std::vector<uint8_t> zeros(1024, 0), ones(1024, 0xFF);
  EXPECT_EQ(differing_bits(zeros, ones), 8192);
  EXPECT_EQ(differing_bits(std::span(zeros).first(13), ones), 104) << "the shorter length counts";
  EXPECT_EQ(differing_bits({}, ones), 0);
  EXPECT_EQ(differing_bits(ones, ones), 0);
}

TEST(RandomBytes, FillsEveryByteOfTheAskedLength) {
  for (const size_t length : {0u, 1u, 7u, 8u, 9u, 4101u}) {
    // The last byte of each of many draws: a tail left unfilled stays zero.
    std::set<uint8_t> last;
    for (int draw = 0; draw < 64; ++draw) {
      const std::vector<uint8_t> bytes = random_bytes(length);
      ASSERT_EQ(bytes.size(), length);
      if (length != 0)
        last.insert(bytes.back());
    }
    if (length != 0) {
      EXPECT_GT(last.size(), 16u) << length;
    }
  }
}

}  // namespace
