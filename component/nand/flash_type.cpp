#include "component/nand/flash_type.h"

#include "platform/trace/trace.h"

namespace osprey::nand {
namespace {

constexpr size_t kIdBytesUsed = 5;

// Cell and plane digits: MLC = 2, TLC = 3; the plane digit 2 or 4.
constexpr uint16_t type(uint16_t maker, bool dies, uint16_t cell, uint16_t planes) {
  return static_cast<uint16_t>(maker << 12 | (dies ? 0x200 : 0) | cell << 4 | planes);
}

uint16_t maker_ec(const uint8_t* id) {
  const bool dies = (id[2] & 0x03) != 0;
  const uint8_t c = id[2] & 0x0C;
  const uint8_t p = id[4] & 0x0E;
  const bool special_pair = id[1] == 0xDE && ((id[2] == 0x95 && id[3] == 0x76 && id[4] == 0x68) ||
                                              (id[2] == 0xD5 && id[3] == 0x7A && id[4] == 0x58));
  if (special_pair)
    return 0x1222;
  if ((c != 0x04 && c != 0x08) || (p != 0x04 && p != 0x08))
    return kDefaultFlashType;
  return type(1, dies, c == 0x04 ? 2 : 3, p == 0x04 ? 2 : 4);
}

uint16_t maker_2c(const uint8_t* id) {
  const bool dies = (id[2] & 0x03) != 0;
  const uint8_t c = id[2] & 0x0C;
  const uint8_t q = id[4] & 0x03;
  if ((c != 0x04 && c != 0x08) || (q != 1 && q != 2))
    return kDefaultFlashType;
  return type(3, dies, c == 0x04 ? 2 : 3, q == 1 ? 2 : 4);
}

uint16_t maker_98(const uint8_t* id) {
  const uint8_t n = id[2] & 0x0F;
  const uint8_t r = id[4] & 0x0C;
  struct Row {
    uint8_t n, r;
    uint16_t type;
  };
  constexpr Row kRows[] = {{4, 0x04, 0x5022}, {4, 0x08, 0x5024}, {5, 0x08, 0x5222},
                           {5, 0x0C, 0x5224}, {8, 0x00, 0x5032}, {8, 0x04, 0x5034},
                           {9, 0x04, 0x5232}, {9, 0x08, 0x5234}};
  for (const Row& row : kRows) {
    if (row.n == n && row.r == r)
      return row.type;
  }
  return kDefaultFlashType;
}

uint16_t classify(std::span<const uint8_t> id) {
  if (id.size() < kIdBytesUsed)
    return kDefaultFlashType;
  switch (id[0]) {
    case 0xEC:
      return maker_ec(id.data());
    case 0x2C:
      return maker_2c(id.data());
    case 0x98:
    case 0x45:
      return maker_98(id.data());
    default:
      return kDefaultFlashType;
  }
}

}  // namespace

uint16_t judge_base_flash_type(std::span<const uint8_t> id) {
  const uint16_t type = classify(id);
  platform::trace::debugf(" @@ JudgeBaseFType = 0x%04X", type);
  return type;
}

}  // namespace osprey::nand
