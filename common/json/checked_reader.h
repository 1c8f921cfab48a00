#pragma once
// Reads values out of a JSON document with their type and range checked.
// Every failure throws JsonError whose message starts with the value's path
// in the document ("host_controllers[0].root_hubs[1].ports: 16 is out of
// range (0 to 15)"), so a user can find the bad value at once.
//
//   CheckedReader root(document);
//   hub.bus = root.at("bus").number<int>(1, 127);
//   root.optional("ports", hub.ports, 0, 15);
//   for (const CheckedReader& device : root.array_or_empty("devices")) ...
//   root.refuse_unread_keys();
//
// The readers made from one root remember which keys of each object were
// asked for, so the keys a program knows are the ones it reads: a key
// nobody asked for is refused at the end, with the known key it resembles.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace common::json {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest nesting a document may have; deeper documents are refused
// while they are parsed.
inline constexpr int kMaxDepth = 64;

// Parses `text`, refusing a nesting deeper than `max_depth` and a key given
// twice in one object. Throws JsonError.
nlohmann::json parse_json_bounded(const std::string& text, int max_depth = kMaxDepth);

class CheckedReader {
 public:
  // `path` names the node in messages; empty for a document's root.
  explicit CheckedReader(const nlohmann::json& node, std::string path = {});

  const std::string& path() const { return path_; }
  // The node as it is; its keys count as read.
  const nlohmann::json& raw() const;
  [[noreturn]] void fail(const std::string& problem) const;

  bool has(const char* key) const;
  // A member that must be present; the node must be an object.
  CheckedReader at(const char* key) const;
  std::optional<CheckedReader> find(const char* key) const;

  // The elements of an array, or of the array at `key` (none when absent).
  std::vector<CheckedReader> elements() const;
  std::vector<CheckedReader> array_or_empty(const char* key) const;
  // The members of an object, with their names; all of them count as read.
  std::vector<std::pair<std::string, CheckedReader>> members() const;
  void expect_object() const;
  // An object with no member outside `known`; an unknown one fails naming it.
  void expect_keys(std::initializer_list<const char*> known) const;
  // Fails naming the first key below this node that no reader asked for
  // ("unknown key nand.geomtery; did you mean nand.geometry?"). Called on a
  // root once everything has been read.
  void refuse_unread_keys() const;
  // The object at `key`, or an empty one when it is absent.
  CheckedReader section(const char* key) const;

  // An integer within [min, max]; a string holding one ("0x1D6B", "42")
  // counts as well.
  template <typename T>
  T number(T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max()) const {
    return static_cast<T>(
        checked_number(static_cast<long long>(min), static_cast<unsigned long long>(max)));
  }
  bool boolean() const;
  std::string string(size_t max_length = kMaxString) const;
  // Hex digits, two per byte; `exact_size` when given is the byte count it
  // must have, else at most `max_size`.
  std::vector<uint8_t> hex(std::optional<size_t> exact_size, size_t max_size = kMaxHexBytes) const;

  // Set `out` from `key` when present; `out` keeps its value otherwise.
  template <typename T>
  void optional(const char* key, T& out,
                std::type_identity_t<T> min = std::numeric_limits<T>::min(),
                std::type_identity_t<T> max = std::numeric_limits<T>::max()) const {
    if (auto value = find(key))
      out = value->template number<T>(min, max);
  }
  void optional(const char* key, bool& out) const;
  void optional(const char* key, std::string& out, size_t max_length = kMaxString) const;

  static constexpr size_t kMaxString = 4096;
  static constexpr size_t kMaxHexBytes = 1 << 20;

 private:
  struct ReadLog;
  CheckedReader(const nlohmann::json& node, std::string path, std::shared_ptr<ReadLog> log);
  CheckedReader child(const nlohmann::json& node, std::string path) const;
  // The keys asked of this object so far.
  std::set<std::string>& asked() const;
  unsigned long long checked_number(long long min, unsigned long long max) const;
  void refuse_unread_keys(const nlohmann::json& node, const std::string& path) const;

  const nlohmann::json* node_;
  std::string path_;
  std::shared_ptr<ReadLog> log_;  // shared by every reader made from one root
};

// An object key that holds a number ("0x1000"), checked against [0, max];
// `where` is the object's path.
uint64_t number_key(const std::string& key, const std::string& where, uint64_t max);

}  // namespace common::json
