/*
 * Builds and checks the bridge configuration page, whose 16-bit big-endian words must sum to zero
 * modulo 65536. default_config_page sets the suspend switch and timer, then fills bytes 0-1 with
 * the value that brings the sum to zero.
 */
#include "sim/storage/bridge_page.h"

namespace sim::storage {
namespace {

constexpr uint16_t kDefaultTimer = 600;

uint16_t word_sum(std::span<const uint8_t> page) {
  uint16_t sum = 0;
  // The pairs start at even offsets, so a trailing odd byte is left out of the sum.
  for (size_t i = 0; i + 1 < page.size(); i += 2)
    sum = static_cast<uint16_t>(sum + (page[i] << 8 | page[i + 1]));
  return sum;
}

}  // namespace

bool config_page_sealed(std::span<const uint8_t> page) {
  return word_sum(page) == 0;
}

std::vector<uint8_t> default_config_page(size_t size) {
  std::vector<uint8_t> page(size, 0);
  page[kPageSuspendSwitch] = 1;
  page[kPageTimer] = static_cast<uint8_t>(kDefaultTimer >> 8);
  page[kPageTimer + 1] = static_cast<uint8_t>(kDefaultTimer);
  // Bytes 0-1 are still zero here. Worked through: word 0x00F8 is 0x0001 and word 0x00FA is
  // 0x0258, so the sum is 0x0259 and the checksum is 0xFDA7; 0xFDA7 + 0x0259 wraps to 0.
  const uint16_t checksum = static_cast<uint16_t>(0x10000 - word_sum(page));
  page[0] = static_cast<uint8_t>(checksum >> 8);
  page[1] = static_cast<uint8_t>(checksum);
  return page;
}

}  // namespace sim::storage
