/*
 * Converts a zero-terminated UTF-16 string to UTF-8, joining surrogate pairs into one code point
 * and writing U+FFFD for a lone surrogate.
 */
#include "component/discovery/wide_text.h"

#include <cstdint>

namespace osprey::discovery {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string narrow_from_wide(const char16_t* text) {
  std::string out;
  if (text == nullptr)
    return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t code = *p;
    // Reading p[1] stays in bounds: *p is not zero, so p[1] is at worst the terminator, which is
    // no low surrogate.
    if (is_high_surrogate(*p) && is_low_surrogate(p[1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      code = 0x10000 + ((static_cast<char32_t>(*p) - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (is_high_surrogate(*p) || is_low_surrogate(*p)) {
      code = kReplacement;
    }
    append_utf8(out, code);
  }
  return out;
}

}  // namespace osprey::discovery
