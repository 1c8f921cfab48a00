/*
 * Converts text from the drives into CSV fields and back, and into a form shown without obeying
 * control characters. csv_field quotes a field when needed and marks a formula-like start with a
 * leading apostrophe. csv_fields splits a line, undoing the quotes and that mark. shown_text walks
 * the text with printable_sequence, keeping printable UTF-8 sequences and escaping each other
 * byte.
 */
#include "tools/osprey/station/text_forms.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace station {
namespace {

constexpr char kTextMark = '\'';

// The apostrophe is included, so a field that already starts with ' gets a second one, and
// csv_fields removes only the added one.
bool starts_formula(std::string_view text) {
  return !text.empty() &&
         std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

// The length of the UTF-8 sequence at the start of `text` that is not a
// control character, or 0.
size_t printable_sequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x20 || lead == 0x7F)
    return 0;
  if (lead < 0x80)
    return 1;
  // Leads from 0x80 to 0xC1 and above 0xF4 can start no valid sequence and give 0.
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length > text.size())
    return 0;
  // Keeps the lead's payload bits. For C3 A9, (0x03 << 6) | 0x29 gives 0xE9.
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms: E0 80 80 decodes to 0, below 0x800, so it is refused.
  const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid =
      code >= shortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  // U+0080 to U+009F are the C1 controls (CSI among them).
  return valid && code >= 0xA0 ? length : 0;
}

}  // namespace

std::string csv_field(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r')
      c = ' ';
  const bool formula = starts_formula(text);
  if (!formula && text.find_first_of(",\"") == std::string::npos)
    return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> csv_fields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false, field_start = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool at_start = std::exchange(field_start, false);
    // Inside quotes, a doubled quote stands for one quote character.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      // The mark written before a formula is not part of the field.
      if (at_start && quoted && i + 1 < line.size() && line[i + 1] == kTextMark)
        ++i;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
      field_start = true;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string shown_text(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    size_t length = printable_sequence(text);
    // Backslashes are doubled, so an escape this function writes cannot be confused with a literal
    // "\x" in the text.
    if (text.front() == '\\') {
      shown += "\\\\";
    } else if (length > 0) {
      shown.append(text.substr(0, length));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<uint8_t>(text.front()));
      shown += escaped;
      length = 1;
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace station
