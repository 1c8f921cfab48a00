/*
 * Chooses a decoder from the byte-order mark and turns the bytes into one wide character per code
 * point. The UTF-16 path joins surrogate pairs and replaces lone surrogates with U+FFFD. The UTF-8
 * path checks each sequence, and any byte that does not start a valid one becomes the character
 * with that byte's value.
 */
#include "app/text_decode.h"

#include <cstdint>

namespace app {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

std::wstring decode_utf16(std::string_view bytes, bool big_endian) {
  std::wstring text;
  text.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) -> char32_t {
    auto b0 = static_cast<uint8_t>(bytes[i]);
    auto b1 = static_cast<uint8_t>(bytes[i + 1]);
    return big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  // Needs two bytes per unit, so an odd trailing byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // A pair needs a high unit and a low unit: little-endian bytes 3D D8 00 DE give 0xD83D and
    // 0xDE00, which join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        i += 2;
        continue;
      }
    }
    text.push_back(static_cast<wchar_t>(is_surrogate(c) ? kReplacement : c));
  }
  return text;
}

// Length of the valid UTF-8 sequence at the front of `bytes` and its code
// point, or 0 when the first byte does not start one.
size_t utf8_sequence(std::string_view bytes, char32_t& code_point) {
  // The caller must pass a non-empty view, because the first byte is read unchecked.
  auto lead = static_cast<uint8_t>(bytes[0]);
  size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length)
    return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80)
      return 0;
    // For C3 A9 the lead leaves 0x03 and the continuation adds 0x29, so (0x03 << 6) | 0x29 = 0xE9.
    code_point = code_point << 6 | (next & 0x3F);
  }
  // The minimum rejects overlong forms; for example, C0 80 decodes to 0, below 0x80, so it is
  // refused.
  if (code_point < minimum || code_point > 0x10FFFF || is_surrogate(code_point))
    return 0;
  return length;
}

std::wstring decode_utf8(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = utf8_sequence(bytes, c);
    // A lone byte such as E9 (a three-byte lead with nothing after it) fails the check and is kept
    // as U+00E9, which reads it as Latin-1.
    if (length == 0) {
      c = static_cast<uint8_t>(bytes[0]);
      length = 1;
    }
    text.push_back(static_cast<wchar_t>(c));
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace

std::wstring decode_text_file(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE"))
    return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF"))
    return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF"))
    bytes.remove_prefix(3);
  return decode_utf8(bytes);
}

}  // namespace app
