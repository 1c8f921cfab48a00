// Number arguments of the osprey tool against std::strtoull: the same text
// is a number for both, with the same value, or for neither.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/osprey/number_argument.h"

namespace {

// What the tool should accept: digits of the base only (0x and hex digits
// for a hexadecimal one), the whole text, within 32 bits.
std::optional<uint64_t> reference(const std::string& text, int base) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  if (digits.empty())
    return std::nullopt;
  for (char c : digits) {
    const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : 99;
    if (value >= base)
      return std::nullopt;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE || value > UINT32_MAX)
    return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const int base = data[0] % 2 == 0 ? 10 : 16;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parsed = osprey::tool::parse_number(text, base);
  const auto expected = reference(text, base);
  if (parsed.has_value() != expected.has_value() || (parsed && *parsed != *expected))
    std::abort();
  return 0;
}
