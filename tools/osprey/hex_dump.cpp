/*
 * Prints bytes sixteen to a line, each line led by its offset in at least four hex digits; a
 * length of zero prints nothing.
 */
#include "tools/osprey/hex_dump.h"

#include <cstdio>

namespace osprey::tool {

void print_hex(const BYTE* data, size_t length) {
  constexpr size_t kPerLine = 16;
  for (size_t line = 0; line < length; line += kPerLine) {
    std::printf("%04zX:", line);
    for (size_t i = line; i < length && i < line + kPerLine; ++i)
      std::printf(" %02X", data[i]);
    std::printf("\n");
  }
}

}  // namespace osprey::tool
