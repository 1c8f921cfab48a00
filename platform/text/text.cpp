/*
 * Converts between UTF-8 bytes, wide strings and UTF-16. decode_escaping turns bytes into code
 * points, carrying each byte outside a valid sequence as a lone surrogate; encode_escaping
 * reverses that, so widen then narrow, or to_utf16 then from_utf16, returns the original bytes.
 * decode_text_file instead reads stray bytes as Latin-1.
 */
#include "platform/text/text.h"

namespace platform::text {
namespace {

constexpr char32_t kEscapeBase = 0xDC80;  // U+DC80 + byte: a byte that is not UTF-8
constexpr char32_t kReplacement = 0xFFFD;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool is_high_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
bool is_escaped_byte(char32_t c) {
  return c >= kEscapeBase && c <= kEscapeBase + 0x7F;
}

// Calls `emit` with each code point of `bytes`, escapes included.
template <typename Emit>
void decode_escaping(std::string_view bytes, Emit emit) {
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = utf8_sequence(bytes, c);
    if (length == 0) {
      // Only bytes from 0x80 up reach here, as any lower byte starts a one-byte sequence; 0xFF
      // becomes U+DC80 + 0x7F = U+DCFF.
      c = kEscapeBase + (static_cast<unsigned char>(bytes[0]) - 0x80);
      length = 1;
    }
    emit(c);
    bytes.remove_prefix(length);
  }
}

// Calls `emit` with each code point of UTF-16 `units`; a lone surrogate
// stays itself.
template <typename Emit>
void decode_utf16(std::u16string_view units, Emit emit) {
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    emit(c);
  }
}

// The inverse of decode_escaping for one code point.
void encode_escaping(std::string& out, char32_t c) {
  // U+DCFF goes back to the byte 0xFF; any other surrogate, or a value above U+10FFFF, is written
  // as U+FFFD, since UTF-8 cannot hold it.
  if (is_escaped_byte(c))
    out += static_cast<char>(c - kEscapeBase + 0x80);
  else
    append_utf8(out, is_surrogate(c) || c > 0x10FFFF ? kReplacement : c);
}

}  // namespace

size_t utf8_sequence(std::string_view bytes, char32_t& code_point) {
  if (bytes.empty())
    return 0;
  auto lead = static_cast<unsigned char>(bytes[0]);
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
  // A sequence cut short by the end of the input is not valid.
  if (bytes.size() < length)
    return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80)
      return 0;
    code_point = code_point << 6 | (next & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates: C0 80 decodes to 0, below the
  // two-byte minimum 0x80, so it returns 0.
  if (code_point < minimum || code_point > 0x10FFFF || is_surrogate(code_point))
    return 0;
  return length;
}

// Expects a code point no higher than U+10FFFF; U+00E9 gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::wstring widen(std::string_view bytes) {
  std::wstring text;
  // Each byte yields at most one code point, so the byte count bounds the length.
  text.reserve(bytes.size());
  decode_escaping(bytes, [&](char32_t c) { text.push_back(static_cast<wchar_t>(c)); });
  return text;
}

std::string narrow(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t c : text)
    encode_escaping(bytes, static_cast<char32_t>(c));
  return bytes;
}

std::u16string to_utf16(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  decode_escaping(bytes, [&](char32_t c) {
    if (c >= 0x10000) {
      // U+1F600 splits into D83D DE00; an escaped byte, below 0x10000, stays one unit.
      text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(c));
    }
  });
  return text;
}

std::string from_utf16(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  decode_utf16(text, [&](char32_t c) { encode_escaping(bytes, c); });
  return bytes;
}

std::string from_utf16(const char16_t* zero_terminated) {
  return zero_terminated == nullptr ? std::string()
                                    : from_utf16(std::u16string_view(zero_terminated));
}

std::wstring decode_text_file(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  auto push = [&](char32_t c) { text.push_back(static_cast<wchar_t>(c)); };
  const bool little = bytes.starts_with("\xFF\xFE");
  if (little || bytes.starts_with("\xFE\xFF")) {
    std::u16string units;
    // Starts past the mark; a last odd byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto b0 = static_cast<unsigned char>(bytes[i]);
      auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      // After FF FE the pair 41 00 gives the unit 0x0041; after FE FF the pair 00 41 does.
      units.push_back(static_cast<char16_t>(little ? (b1 << 8 | b0) : (b0 << 8 | b1)));
    }
    decode_utf16(units, push);
    return text;
  }
  if (bytes.starts_with("\xEF\xBB\xBF"))
    bytes.remove_prefix(3);
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = utf8_sequence(bytes, c);
    if (length == 0) {
      // Unlike widen, a stray byte becomes its own Latin-1 code point, so 0xE9 alone reads as
      // U+00E9 and the original bytes cannot be recovered.
      c = static_cast<unsigned char>(bytes[0]);  // Latin-1
      length = 1;
    }
    push(c);
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace platform::text
