/*
 * Answers each lookup by reading the whole profile file, splitting it into lines and scanning them
 * in order for the wanted section and key. The helpers trim blanks, strip one pair of matching
 * quotes and walk the lines; a line starting with ';' is a comment.
 */
#include "app/ini_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace app {
namespace {

// Carriage returns and line feeds are absent because for_each_line has already cut them off.
constexpr std::wstring_view kBlanks = L" \t\v\f";

std::wstring_view trim(std::wstring_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos)
    return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Only a matching pair is removed: "x" gives x, while "x' and a lone quote stay as they are.
std::wstring_view unquote(std::wstring_view value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::optional<std::wstring> read_file(const std::wstring& path) {
  std::ifstream file(platform::text::narrow(path), std::ios::binary);
  if (!file)
    return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return platform::text::decode_text_file(bytes);
}

// Calls `line` for each line of `text`, ends of line in any convention.
template <typename Visit>
void for_each_line(std::wstring_view text, Visit line) {
  // A CR LF pair is one break, and a lone CR or LF is another: "a\r\n\nb" visits "a", "", "b". A
  // break at the very end adds no empty line, and a visitor returning false stops the walk.
  while (!text.empty()) {
    size_t end = text.find_first_of(L"\r\n");
    if (end == std::wstring_view::npos)
      end = text.size();
    if (!line(text.substr(0, end)))
      return;
    text.remove_prefix(end);
    if (text.starts_with(L"\r\n"))
      text.remove_prefix(2);
    else if (!text.empty())
      text.remove_prefix(1);
  }
}

}  // namespace

CIniFile::CIniFile(std::wstring path) : path_(std::move(path)) {}

std::wstring CIniFile::GetString(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& default_value) const {
  std::optional<std::wstring> text = read_file(path_);
  if (!text)
    return default_value;
  bool in_section = false;
  bool section_seen = false;  // a section written twice is read from its first occurrence
  std::optional<std::wstring> found;
  for_each_line(*text, [&](std::wstring_view raw) {
    std::wstring_view line = trim(raw);
    if (line.empty() || line.front() == L';')
      return true;
    if (line.front() == L'[') {
      size_t close = line.find(L']');
      // A header without ']' takes the rest of the line as its name.
      std::wstring_view name =
          line.substr(1, close == std::wstring_view::npos ? line.size() - 1 : close - 1);
      // Leaving the wanted section for any header marks it seen, so a later repeat is never
      // entered: in "[A] x=1 [B] [A] k=2", a lookup of k in A gives the default.
      if (in_section)
        section_seen = true;
      in_section = !section_seen && platform::text::equal_ignoring_case(trim(name), section);
      return true;
    }
    size_t equals = line.find(L'=');
    if (!in_section || equals == std::wstring_view::npos)
      return true;
    if (!platform::text::equal_ignoring_case(trim(line.substr(0, equals)), key))
      return true;
    // The first matching key in the section wins; returning false ends the scan.
    found = std::wstring(unquote(trim(line.substr(equals + 1))));
    return false;
  });
  return found.value_or(default_value);
}

}  // namespace app
