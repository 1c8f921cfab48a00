/*
 * Parses JSON text in two passes, a cheap scan that bounds nesting and then the parser with a
 * callback that refuses repeated keys, and hands nodes to CheckedReader objects that check type
 * and range and throw JsonError prefixed with the node's path. Every reader made from one root
 * shares a ReadLog keyed by node address. The log holds the keys asked of each object and the
 * nodes taken whole through raw(). refuse_unread_keys walks the tree against that log once reading
 * is done, and fail consults it first to report a likely misspelled key. Readers hold only
 * pointers, so the parsed document must outlive them.
 */
#include "common/json/checked_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

namespace common::json {
namespace {

using nlohmann::json;

// nlohmann's own type_name says "number" for both kinds of number, so integers and fractions are
// told apart here first.
const char* type_name(const json& node) {
  if (node.is_number_integer())
    return "an integer";
  if (node.is_number_float())
    return "a fraction";
  return node.type_name();
}

std::string shown(const std::string& text) {
  // Longer text is cut at 40 characters with "..." inside the closing quote.
  constexpr size_t kShown = 40;
  if (text.size() <= kShown)
    return "\"" + text + "\"";
  return "\"" + text.substr(0, kShown) + "...\"";
}

// Decimal, or hex after "0x"; no sign, no blanks.
std::optional<unsigned long long> parse_unsigned(const std::string& text) {
  // "0x" alone has size 2, so it falls through as decimal digits and is refused at the 'x'.
  // "0x1D6B" gives the digits "1D6B" in base 16, which is 7531.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty())
    return std::nullopt;
  for (char c : digits) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hex_digit))
      return std::nullopt;
  }
  // The loop above already refused anything but digits, so the only failure left for strtoull is
  // overflow. For example, 21 decimal digits exceed 2^64-1 and set ERANGE.
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE)
    return std::nullopt;
  return value;
}

// min is signed and max unsigned, so both "(-128 to 127)" and a full uint64_t range print exactly.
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

std::string member_path(const std::string& object_path, const std::string& key) {
  return object_path.empty() ? key : object_path + "." + key;
}

// Edits (insert, delete, change, swap of neighbours) that turn `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row 0 and
  // column 0 are pure inserts or deletes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of neighbours costs one edit, so "geomtery" to "geometry" ("te" to "et") is
      // distance 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The name in `names` a slip away from `key`, if any.
std::optional<std::string> near_miss(const std::string& key, const std::set<std::string>& names) {
  // Only a strictly smaller distance replaces the best so far, so a tie keeps the first name in
  // the set's sorted order.
  const std::string* closest = nullptr;
  size_t closest_distance = 0;
  for (const std::string& name : names) {
    const size_t distance = edit_distance(key, name);
    if (closest == nullptr || distance < closest_distance) {
      closest = &name;
      closest_distance = distance;
    }
  }
  // The slip allowed grows with the candidate's length: a third of it, at least 1. "geometry" (8
  // characters) allows 2. An empty set gives no suggestion.
  if (closest == nullptr || closest_distance > std::max<size_t>(1, closest->size() / 3))
    return std::nullopt;
  return *closest;
}

// "unknown key nand.geomtery; did you mean nand.geometry?" when a known key
// is a slip away, else the keys known there.
std::string unknown_key(const std::string& object_path, const std::string& key,
                        const std::set<std::string>& known) {
  std::string text = "unknown key " + member_path(object_path, key);
  if (const std::optional<std::string> meant = near_miss(key, known))
    return text + "; did you mean " + member_path(object_path, *meant) + "?";
  if (known.empty())
    return text;
  // Names are joined in the set's sorted order.
  std::string names;
  for (const std::string& name : known)
    names += (names.empty() ? "" : ", ") + name;
  return text + " (known here: " + names + ")";
}

// Follows the parser through the document to refuse a key given twice in
// one object, naming it by its path.
class DuplicateKeys {
 public:
  // Called for each parse event. Containers push a frame and keys are checked against their frame.
  // Finished containers and values advance the parent array's index. Returning true keeps every
  // value in the result.
  bool on_event(nlohmann::json::parse_event_t event, const json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        open_.push_back({event == Event::object_start, {}, {}, 0});
        break;
      case Event::key:
        // path() leaves out the innermost frame, so the message is the full path. For
        // {"nand":{"size":1,"size":2}} it reads "duplicate key nand.size".
        if (!open_.back().keys.insert(parsed.get<std::string>()).second)
          throw JsonError("duplicate key " + member_path(path(), parsed.get<std::string>()));
        open_.back().key = parsed.get<std::string>();
        break;
      case Event::object_end:
      case Event::array_end:
        // The frame is popped before element_done, so a finished nested container counts as one
        // element of the array around it.
        open_.pop_back();
        element_done();
        break;
      case Event::value:
        element_done();
        break;
    }
    return true;
  }

 private:
  struct Open {
    bool object;
    std::set<std::string> keys;
    std::string key;   // of the member being read
    size_t index = 0;  // of the element being read
  };

  // Only arrays count elements; objects are tracked by key instead.
  void element_done() {
    if (!open_.empty() && !open_.back().object)
      ++open_.back().index;
  }

  // Of the innermost open object.
  std::string path() const {
    std::string text;
    for (size_t i = 0; i + 1 < open_.size(); ++i)
      text = open_[i].object ? member_path(text, open_[i].key)
                             : text + "[" + std::to_string(open_[i].index) + "]";
    return text;
  }

  std::vector<Open> open_;
};

}  // namespace

// Entries are keyed by the address of the parsed node. An object gets an entry only when a reader
// first asks one of its keys.
struct CheckedReader::ReadLog {
  struct Object {
    std::string path;
    // Absent keys asked for are kept too, since misspelling() compares them with the present ones.
    std::set<std::string> asked;  // whether present or not
  };
  std::map<const json*, Object> objects;
  std::set<const json*> taken;  // nodes read as a whole

  // A present key nobody asked for that is a slip away from one asked for
  // and absent: most likely why a value was missed.
  std::optional<std::string> misspelling() const {
    // For each logged object, the asked keys that are absent are gathered. The first present key
    // never asked that is a slip away from one of them is reported.
    for (const auto& [node, object] : objects) {
      std::set<std::string> missing;
      for (const std::string& name : object.asked) {
        if (!node->contains(name))
          missing.insert(name);
      }
      for (const auto& member : node->items()) {
        if (!object.asked.contains(member.key()) && near_miss(member.key(), missing))
          return unknown_key(object.path, member.key(), missing);
      }
    }
    return std::nullopt;
  }
};

json parse_json_bounded(const std::string& text, int max_depth) {
  // The depth is checked on the text first, so a deep document costs
  // neither the parser's memory nor a reader's recursion.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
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
      if (++depth > max_depth)
        throw JsonError("nested deeper than " + std::to_string(max_depth) + " levels");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  DuplicateKeys duplicates;
  try {
    // JsonError thrown from on_event is a runtime_error, not a json::exception. It passes the
    // catch below unchanged, and only the parser's own errors get the "not valid JSON" prefix.
    return json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
      return duplicates.on_event(event, parsed);
    });
  } catch (const json::exception& error) {
    throw JsonError(std::string("not valid JSON: ") + error.what());
  }
}

// A reader built from outside starts a fresh log. Readers made through child() share their
// parent's.
CheckedReader::CheckedReader(const json& node, std::string path)
    : CheckedReader(node, std::move(path), std::make_shared<ReadLog>()) {}

CheckedReader::CheckedReader(const json& node, std::string path, std::shared_ptr<ReadLog> log)
    : node_(&node), path_(std::move(path)), log_(std::move(log)) {}

CheckedReader CheckedReader::child(const json& node, std::string path) const {
  return CheckedReader(node, std::move(path), log_);
}

std::set<std::string>& CheckedReader::asked() const {
  // The path is recorded only when the object is first logged, so it is the first reader's path
  // that names it in misspelling messages.
  const auto [object, fresh] = log_->objects.try_emplace(node_);
  if (fresh)
    object->second.path = path_;
  return object->second.asked;
}

const json& CheckedReader::raw() const {
  // A taken node is skipped whole by refuse_unread_keys, so nothing below it is checked.
  log_->taken.insert(node_);
  return *node_;
}

void CheckedReader::fail(const std::string& problem) const {
  const std::string text = (path_.empty() ? std::string("top level") : path_) + ": " + problem;
  // A likely misspelled key is reported first, because it usually explains the problem. The
  // original problem follows in brackets.
  if (const std::optional<std::string> misspelling = log_->misspelling())
    throw JsonError(*misspelling + " (read without it: " + text + ")");
  throw JsonError(text);
}

void CheckedReader::expect_object() const {
  if (!node_->is_object())
    fail(std::string("expected an object, not ") + type_name(*node_));
}

// The listed keys count as asked. Any member outside them fails at once rather than at
// refuse_unread_keys.
void CheckedReader::expect_keys(std::initializer_list<const char*> known) const {
  expect_object();
  asked().insert(known.begin(), known.end());
  for (const auto& member : node_->items()) {
    if (std::find(known.begin(), known.end(), member.key()) == known.end())
      throw JsonError(unknown_key(path_, member.key(), {known.begin(), known.end()}));
  }
}

void CheckedReader::refuse_unread_keys() const {
  refuse_unread_keys(*node_, path_);
}

// An object with no log entry is checked against an empty set, so its first key fails. Arrays
// recurse by index, and scalars pass.
void CheckedReader::refuse_unread_keys(const json& node, const std::string& path) const {
  if (log_->taken.contains(&node))
    return;
  if (node.is_object()) {
    static const std::set<std::string> kNone;
    const auto object = log_->objects.find(&node);
    const std::set<std::string>& known =
        object == log_->objects.end() ? kNone : object->second.asked;
    for (const auto& [key, value] : node.items()) {
      if (!known.contains(key))
        throw JsonError(unknown_key(path, key, known));
      refuse_unread_keys(value, member_path(path, key));
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i)
      refuse_unread_keys(node[i], path + "[" + std::to_string(i) + "]");
  }
}

bool CheckedReader::has(const char* key) const {
  expect_object();
  asked().insert(key);
  return node_->contains(key);
}

std::optional<CheckedReader> CheckedReader::find(const char* key) const {
  // The key is recorded as asked before the lookup, so an absent key still takes part in
  // misspelling().
  expect_object();
  asked().insert(key);
  const auto found = node_->find(key);
  if (found == node_->end())
    return std::nullopt;
  return child(*found, member_path(path_, key));
}

CheckedReader CheckedReader::at(const char* key) const {
  if (auto value = find(key))
    return *value;
  // fail never returns, so no return follows it.
  fail(std::string("\"") + key + "\" is missing");
}

CheckedReader CheckedReader::section(const char* key) const {
  static const json kEmpty = json::object();
  if (auto value = find(key)) {
    value->expect_object();
    return *value;
  }
  // An absent section is read through one static empty object, and its path still names the key so
  // later failures point where the value would be.
  return child(kEmpty, member_path(path_, key));
}

std::vector<CheckedReader> CheckedReader::elements() const {
  if (!node_->is_array())
    fail(std::string("expected an array, not ") + type_name(*node_));
  std::vector<CheckedReader> list;
  list.reserve(node_->size());
  for (size_t i = 0; i < node_->size(); ++i)
    list.push_back(child((*node_)[i], path_ + "[" + std::to_string(i) + "]"));
  return list;
}

std::vector<CheckedReader> CheckedReader::array_or_empty(const char* key) const {
  if (auto value = find(key))
    return value->elements();
  return {};
}

// Every member name counts as asked, so refuse_unread_keys accepts them but still descends into
// their values.
std::vector<std::pair<std::string, CheckedReader>> CheckedReader::members() const {
  expect_object();
  std::set<std::string>& names = asked();
  std::vector<std::pair<std::string, CheckedReader>> list;
  list.reserve(node_->size());
  for (const auto& [key, value] : node_->items()) {
    names.insert(key);
    list.emplace_back(key, child(value, member_path(path_, key)));
  }
  return list;
}

unsigned long long CheckedReader::checked_number(long long min, unsigned long long max) const {
  // The parser stores non-negative integers as unsigned and negative ones as signed. The lower
  // bound is checked here only when min > 0, since an unsigned value already meets any min of 0 or
  // below.
  if (node_->is_number_unsigned()) {
    const auto value = node_->get<unsigned long long>();
    if (value > max || (min > 0 && value < static_cast<unsigned long long>(min)))
      fail(std::to_string(value) + " is out of range " + range_text(min, max));
    return value;
  }
  if (node_->is_number_integer()) {
    const auto value = node_->get<long long>();
    // value >= 0 is tested before the cast, so a negative value is never compared as a huge
    // unsigned one.
    if (value < min || (value >= 0 && static_cast<unsigned long long>(value) > max))
      fail(std::to_string(value) + " is out of range " + range_text(min, max));
    return static_cast<unsigned long long>(value);
  }
  // Strings go through parse_unsigned, so a string never holds a negative number. For example,
  // "16" read with (0, 15) fails as "16 is out of range (0 to 15)".
  if (node_->is_string()) {
    const std::string& text = node_->get_ref<const std::string&>();
    const auto value = parse_unsigned(text);
    if (!value)
      fail(shown(text) + " is not a number");
    if (*value > max || (min > 0 && *value < static_cast<unsigned long long>(min)))
      fail(text + " is out of range " + range_text(min, max));
    return *value;
  }
  // Fractions, booleans, null and containers all end here.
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
  // size() counts bytes of the stored text.
  if (text.size() > max_length)
    fail("longer than " + std::to_string(max_length) + " characters");
  return text;
}

std::vector<uint8_t> CheckedReader::hex(std::optional<size_t> exact_size, size_t max_size) const {
  // The string limit is twice the larger of the two sizes, so overlong text fails before decoding.
  // With the default max_size, a wrong exact_size is caught after decoding. "0A1b" decodes to
  // {0x0A, 0x1B}.
  const std::string text = string(2 * std::max(exact_size.value_or(0), max_size));
  if (text.size() % 2 != 0)
    fail("hex text of odd length " + std::to_string(text.size()));
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    // The position named is the index of the pair's first character.
    if (high < 0 || low < 0)
      fail("bad hex digits \"" + text.substr(2 * i, 2) + "\" at character " +
           std::to_string(2 * i));
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (exact_size && bytes.size() != *exact_size)
    fail("expected " + std::to_string(*exact_size) + " bytes, got " + std::to_string(bytes.size()));
  return bytes;
}

// An absent key leaves out as it was; a present one of the wrong type fails.
void CheckedReader::optional(const char* key, bool& out) const {
  if (auto value = find(key))
    out = value->boolean();
}

void CheckedReader::optional(const char* key, std::string& out, size_t max_length) const {
  if (auto value = find(key))
    out = value->string(max_length);
}

uint64_t number_key(const std::string& key, const std::string& where, uint64_t max) {
  // The key is wrapped as a JSON string so the string branch of checked_number parses it, so
  // "0x1000" gives 4096. Its fresh log keeps it out of the caller's unread-key checks.
  const json text = key;
  return CheckedReader(text, member_path(where, key)).number<uint64_t>(0, max);
}

}  // namespace common::json
