/*
 * Reads JSON with checks that fail loudly. parse_json_bounded rejects text nested too deep before
 * parsing it. CheckedReader pairs a node with its dotted path, so each type, range, length or key
 * error throws JsonError naming the spot, e.g. "disks[2].place: expected a string, not an
 * integer". Navigation calls return child readers with the extended path. A reader keeps only a
 * pointer to its node, so the parsed json must outlive every reader taken from it.
 */
#include "sim/json/checked_reader.h"

#include <cerrno>
#include <cstdlib>

namespace sim {
namespace {

using nlohmann::json;

// Integers and floats are told apart here; the library's own type name would call both "number".
const char* type_name(const json& node) {
  if (node.is_number_integer())
    return "an integer";
  if (node.is_number_float())
    return "a fraction";
  return node.type_name();
}

std::string shown(const std::string& text) {
  constexpr size_t kShown = 40;
  // Texts over 40 characters are cut to their first 40 and marked with "...".
  if (text.size() <= kShown)
    return "\"" + text + "\"";
  return "\"" + text.substr(0, kShown) + "...\"";
}

// Decimal, or hex after "0x"; no sign, no blanks.
std::optional<unsigned long long> parse_unsigned(const std::string& text) {
  // Hex needs at least one digit after the prefix. "0x" alone is taken as decimal and is then
  // rejected by the digit check.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty())
    return std::nullopt;
  for (char c : digits) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // Checking the characters first keeps strtoull from accepting signs or blanks, e.g. "-1" or "
    // 5".
    if (!digit && !(hex && hex_digit))
      return std::nullopt;
  }
  // errno is cleared so that a stale ERANGE is not read as overflow; a value above 2^64-1 gives
  // nullopt.
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE)
    return std::nullopt;
  return value;
}

std::string range_text(long long min, unsigned long long max) {
  return "(" + std::to_string(min) + " to " + std::to_string(max) + ")";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

json parse_json_bounded(const std::string& text, int max_depth) {
  // The depth is checked on the text first, so a deep document costs
  // neither the parser's memory nor a reader's recursion.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Quotes are tracked so that brackets inside strings do not count, and a backslash skips the
  // next character, so \" does not end a string.
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With max_depth 2, "[[1]]" passes and "[[[1]]]" throws at its third bracket.
      if (++depth > max_depth)
        throw JsonError("nested deeper than " + std::to_string(max_depth) + " levels");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    throw JsonError(std::string("not valid JSON: ") + error.what());
  }
}

CheckedReader::CheckedReader(const json& node, std::string path)
    : node_(&node), path_(std::move(path)) {}

void CheckedReader::fail(const std::string& problem) const {
  throw JsonError((path_.empty() ? std::string("top level") : path_) + ": " + problem);
}

void CheckedReader::expect_object() const {
  if (!node_->is_object())
    fail(std::string("expected an object, not ") + type_name(*node_));
}

void CheckedReader::expect_keys(std::initializer_list<const char*> known) const {
  expect_object();
  // The first key not in the known list throws, naming that key's full path and every known name.
  for (const auto& member : node_->items()) {
    bool found = false;
    for (const char* name : known)
      found = found || member.key() == name;
    if (found)
      continue;
    std::string names;
    for (const char* name : known)
      names += std::string(names.empty() ? "" : ", ") + name;
    const std::string key = path_.empty() ? member.key() : path_ + "." + member.key();
    throw JsonError(key + ": unknown key (known here: " + names + ")");
  }
}

bool CheckedReader::has(const char* key) const {
  expect_object();
  return node_->contains(key);
}

std::optional<CheckedReader> CheckedReader::find(const char* key) const {
  expect_object();
  const auto found = node_->find(key);
  if (found == node_->end())
    return std::nullopt;
  // Child paths join with dots: at path "a", key "b" gives "a.b"; at the top level it gives just
  // "b".
  return CheckedReader(*found, path_.empty() ? std::string(key) : path_ + "." + key);
}

CheckedReader CheckedReader::at(const char* key) const {
  if (auto value = find(key))
    return *value;
  fail(std::string("\"") + key + "\" is missing");
}

CheckedReader CheckedReader::section(const char* key) const {
  // A missing section reads as an empty object, so lookups inside it find nothing instead of
  // failing. kEmpty is static so that the returned reader's pointer stays valid.
  static const json kEmpty = json::object();
  if (auto value = find(key)) {
    value->expect_object();
    return *value;
  }
  return CheckedReader(kEmpty, path_.empty() ? std::string(key) : path_ + "." + key);
}

std::vector<CheckedReader> CheckedReader::elements() const {
  if (!node_->is_array())
    fail(std::string("expected an array, not ") + type_name(*node_));
  std::vector<CheckedReader> list;
  list.reserve(node_->size());
  for (size_t i = 0; i < node_->size(); ++i)
    list.emplace_back((*node_)[i], path_ + "[" + std::to_string(i) + "]");
  return list;
}

std::vector<CheckedReader> CheckedReader::array_or_empty(const char* key) const {
  // A missing key gives no elements, but a present value that is not an array still fails.
  if (auto value = find(key))
    return value->elements();
  return {};
}

std::vector<std::pair<std::string, CheckedReader>> CheckedReader::members() const {
  expect_object();
  std::vector<std::pair<std::string, CheckedReader>> list;
  list.reserve(node_->size());
  for (const auto& [key, value] : node_->items())
    list.emplace_back(key, CheckedReader(value, path_.empty() ? key : path_ + "." + key));
  return list;
}

unsigned long long CheckedReader::checked_number(long long min, unsigned long long max) const {
  // Unsigned JSON numbers are checked as unsigned, so values above the long long range still
  // compare correctly with max.
  if (node_->is_number_unsigned()) {
    const auto value = node_->get<unsigned long long>();
    // min is applied only when it is positive, since an unsigned value is never below a min of
    // zero or less.
    if (value > max || (min > 0 && value < static_cast<unsigned long long>(min)))
      fail(std::to_string(value) + " is out of range " + range_text(min, max));
    return value;
  }
  if (node_->is_number_integer()) {
    const auto value = node_->get<long long>();
    // Every value is checked against min, but only non-negative ones against max, because a
    // negative value cast to unsigned would be huge. With min 0 and max 4, both -3 and 5 fail.
    if (value < min || (value >= 0 && static_cast<unsigned long long>(value) > max))
      fail(std::to_string(value) + " is out of range " + range_text(min, max));
    return static_cast<unsigned long long>(value);
  }
  // Strings are accepted as decimal or 0x-hex text, e.g. "0x10" gives 16, then checked against the
  // same range.
  if (node_->is_string()) {
    const std::string& text = node_->get_ref<const std::string&>();
    const auto value = parse_unsigned(text);
    if (!value)
      fail(shown(text) + " is not a number");
    if (*value > max || (min > 0 && *value < static_cast<unsigned long long>(min)))
      fail(text + " is out of range " + range_text(min, max));
    return *value;
  }
  fail(std::string("expected an integer, not ") + type_name(*node_));
}

bool CheckedReader::boolean() const {
  if (!node_->is_boolean())
    fail(std::string("expected true or false, not ") + type_name(*node_));
  return node_->get<bool>();
}

std::string CheckedReader::string(size_t max_length) const {
  if (!node_->is_string())
    fail(std::string("expected a string, not ") + type_name(*node_));
  const std::string& text = node_->get_ref<const std::string&>();
  // max_length is compared with the string's byte count.
  if (text.size() > max_length)
    fail("longer than " + std::to_string(max_length) + " characters");
  return text;
}

std::vector<uint8_t> CheckedReader::hex(std::optional<size_t> exact_size, size_t max_size) const {
  // The length limit is two characters per byte of the larger of exact_size and max_size, so an
  // exact size of 16 allows 32 hex characters. A longer text fails as too long before any digit is
  // read.
  const std::string text = string(2 * std::max(exact_size.value_or(0), max_size));
  if (text.size() % 2 != 0)
    fail("hex text of odd length " + std::to_string(text.size()));
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0)
      fail("bad hex digits \"" + text.substr(2 * i, 2) + "\" at character " +
           std::to_string(2 * i));
    // Two digits make one byte: "a5" gives 0xa5.
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (exact_size && bytes.size() != *exact_size)
    fail("expected " + std::to_string(*exact_size) + " bytes, got " + std::to_string(bytes.size()));
  return bytes;
}

void CheckedReader::optional(const char* key, bool& out) const {
  // A missing key leaves out unchanged; a present value of the wrong type still throws.
  if (auto value = find(key))
    out = value->boolean();
}

void CheckedReader::optional(const char* key, std::string& out, size_t max_length) const {
  if (auto value = find(key))
    out = value->string(max_length);
}

uint64_t number_key(const std::string& key, const std::string& where, uint64_t max) {
  // The key is wrapped as a JSON string so that it parses as decimal or 0x-hex text, and its
  // errors name where plus the key.
  const json text = key;
  return CheckedReader(text, where.empty() ? key : where + "." + key).number<uint64_t>(0, max);
}

}  // namespace sim
