/*
 * Parses a whole string as an unsigned 32-bit number; a 0x or 0X prefix forces base 16, so "0x1F"
 * gives 31, while "0x" alone gives nullopt.
 */
#include "tools/osprey/number_argument.h"

#include <charconv>

namespace osprey::tool {

std::optional<DWORD> parse_number(std::string_view text, int base) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  DWORD value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace osprey::tool
