#include "tools/osprey/flash_type_text.h"

#include <cstdio>

namespace osprey::tool {

std::string flash_type_text(uint16_t type) {
  const char* maker = "other";
  switch (type >> 12) {
    case 1:
      maker = "0xEC";
      break;
    case 3:
      maker = "0x2C";
      break;
    case 5:
      maker = "0x98/0x45";
      break;
  }
  const unsigned cells = type >> 4 & 0xF;
  char text[96];
  std::snprintf(text, sizeof text, "base type 0x%04X (maker %s, %s, %s, %u planes)", type, maker,
                (type >> 8 & 0xF) == 2 ? "several dies" : "one die",
                cells == 3   ? "TLC"
                : cells == 2 ? "MLC"
                             : "unknown cells",
                type & 0xFu);
  return text;
}

}  // namespace osprey::tool
