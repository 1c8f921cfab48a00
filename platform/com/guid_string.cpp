/*
 * Converts identifiers between the binary GUID and its 38-character braced text, and wraps both
 * directions in the platform's wide-character calls. Parsing checks length, braces and dash
 * positions first, so every later fixed-offset read stays inside the text.
 */
#include "platform/com/guid_string.h"

#include <cstdio>

namespace platform::com {
namespace {

// Positions of the dashes in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr std::size_t kDashes[] = {9, 14, 19, 24};

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on a non-digit.
bool read_hex(std::string_view text, std::size_t pos, std::size_t digits, uint32_t* value) {
  uint32_t result = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int digit = hex_digit(text[pos + i]);
    if (digit < 0)
      return false;
    // Shifts in four bits per digit; eight digits fill 32 bits exactly.
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

}  // namespace

std::string guid_to_string(REFGUID guid) {
  // One extra byte holds snprintf's terminating zero.
  char text[kGuidStringLength + 1];
  // Data4 prints as two bytes, a dash, then six bytes.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<GUID> guid_from_string(std::string_view text) {
  if (text.size() != kGuidStringLength || text.front() != '{' || text.back() != '}')
    return std::nullopt;
  for (std::size_t dash : kDashes) {
    if (text[dash] != '-')
      return std::nullopt;
  }
  GUID guid{};
  uint32_t part = 0;
  if (!read_hex(text, 1, 8, &guid.Data1))
    return std::nullopt;
  // Data2 starts just after the dash at 9, and Data3 just after the dash at 14.
  if (!read_hex(text, 10, 4, &part))
    return std::nullopt;
  guid.Data2 = static_cast<uint16_t>(part);
  if (!read_hex(text, 15, 4, &part))
    return std::nullopt;
  guid.Data3 = static_cast<uint16_t>(part);
  // Data4: two bytes before the last dash, six after it.
  constexpr std::size_t kData4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!read_hex(text, kData4Pos[i], 2, &part))
      return std::nullopt;
    guid.Data4[i] = static_cast<uint8_t>(part);
  }
  return guid;
}

}  // namespace platform::com

int StringFromGUID2(REFGUID guid, char16_t* buffer, int buffer_chars) {
  using platform::com::kGuidStringLength;
  if (buffer == nullptr || buffer_chars < static_cast<int>(kGuidStringLength + 1))
    return 0;
  std::string text = platform::com::guid_to_string(guid);
  // Every character of the form is ASCII, so widening each byte is exact.
  for (std::size_t i = 0; i < kGuidStringLength; ++i)
    buffer[i] = static_cast<char16_t>(text[i]);
  buffer[kGuidStringLength] = u'\0';
  return static_cast<int>(kGuidStringLength + 1);
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr)
    return E_POINTER;
  *clsid = CLSID{};
  std::string narrow;
  // Copying stops once one character past 38 is in, which is enough for guid_from_string to reject
  // longer text by its size.
  for (; *text != u'\0' && narrow.size() <= platform::com::kGuidStringLength; ++text) {
    // A character above 0x7F cannot belong to the form; rejecting it also keeps the narrowing cast
    // from mangling it.
    if (*text > 0x7F)
      return E_INVALIDARG;
    narrow.push_back(static_cast<char>(*text));
  }
  std::optional<GUID> guid = platform::com::guid_from_string(narrow);
  if (!guid)
    return E_INVALIDARG;
  *clsid = *guid;
  return S_OK;
}
