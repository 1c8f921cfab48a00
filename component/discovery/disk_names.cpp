/*
 * Provides the string tools that discovery uses on device interface names. These are splitting at
 * delimiter characters, plus the token match and same-device test built on that split. There is
 * also the check for a generated instance, and helpers that move text in and out of fixed-size
 * zero-terminated fields.
 */
#include "component/discovery/disk_names.h"

#include <algorithm>
#include <cctype>

namespace osprey::discovery {
namespace {

constexpr std::size_t kDiskVendorOffset = 17;   // after "\\?\usbstor#disk&"
constexpr std::size_t kCdromVendorOffset = 18;  // after "\\?\usbstor#cdrom&"
constexpr int kMostDifferentTokens = 2;

// A name shorter than the offset yields no tokens, instead of reaching substr with an offset past
// the end, which throws.
std::string_view after(std::string_view text, std::size_t offset) {
  return offset < text.size() ? text.substr(offset) : std::string_view();
}

}  // namespace

std::vector<std::string_view> split_tokens(std::string_view text, std::string_view delimiters) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // Using <= lets a text that ends in a delimiter finish cleanly. For example, "a##b#" split at
  // "#" gives a and b, and an empty text gives no tokens.
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of(delimiters, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start)
      tokens.push_back(text.substr(start, stop - start));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return tokens;
}

bool token_match(std::string_view name, std::string_view text) {
  if (text.empty())
    return false;  // an empty parent prefix or serial names no device
  const bool whole_instance = contains(text, "&");
  // For example, the text 7&2a&0 is compared with the pieces between # only, since splitting at &
  // as well would break the text itself apart.
  for (std::string_view token : split_tokens(name, whole_instance ? "#" : "#&")) {
    // A one-character text must equal a whole token, so the text 0 matches only a token that is
    // exactly 0.
    if (token == text || (text.size() != 1 && contains(token, text)))
      return true;
  }
  return false;
}

bool same_disk_device(std::string_view disk_name, std::string_view cdrom_name) {
  const auto disk = split_tokens(after(disk_name, kDiskVendorOffset), "#&");
  const auto cdrom = split_tokens(after(cdrom_name, kCdromVendorOffset), "#&");
  int different = 0;
  // Only the disk's tokens are walked: extra CD-ROM tokens are ignored, and missing ones count as
  // different. For example, ven_a prod_b rev_1 against ven_a prod_c rev_2 differ in 2 tokens and
  // still match.
  for (std::size_t i = 0; i < disk.size(); ++i) {
    const std::string_view other = i < cdrom.size() ? cdrom[i] : std::string_view();
    if (disk[i] != other)
      ++different;
  }
  return different <= kMostDifferentTokens;
}

bool has_real_serial(std::string_view name) {
  if (name.empty())
    return false;
  // Only lower-case hex digits are checked, so #7& and #a& mark a generated instance while #A&
  // does not.
  static constexpr std::string_view kDigits = "0123456789abcdef";
  for (char digit : kDigits) {
    const char generated[] = {'#', digit, '&', '\0'};
    if (contains(name, generated))
      return false;
  }
  return true;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string to_lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char cast keeps bytes above 127 valid arguments for std::tolower.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string to_upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::string_view field_view(const char* field, std::size_t size) {
  return std::string_view(field, std::find(field, field + size, '\0') - field);
}

void store_field(char* field, std::size_t size, std::string_view text) {
  if (size == 0)
    return;
  // Leaves one byte for the terminator.
  std::size_t length = std::min(text.size(), size - 1);
  // Back off over continuation bytes to the start of the cut character.
  if (length < text.size()) {
    // For example, "aé" (bytes 61 C3 A9) into 3 bytes: length 2 lands on A9, backs off to 1, and
    // only "a" is kept.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      --length;
  }
  std::copy_n(text.data(), length, field);
  // Zero-fills the whole rest of the field, not just one terminator.
  std::fill(field + length, field + size, '\0');
}

void lower_in_place(char* text, std::size_t size) {
  // Stops at the first zero or at `size`, so an unterminated field is never read past its end.
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i)
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

}  // namespace osprey::discovery
