/*
 * Turns named byte areas into one byte stream made of a magic header followed by flat records, and
 * parses that stream back. Writing walks the areas, then their pieces, in map order and emits one
 * record for each piece. Reading goes through Cursor, which checks the bounds on every take and
 * throws when the input ends partway through a record. A parse therefore either uses up the whole
 * input or throws.
 */
#include "sim/storage/bulk_areas.h"

#include <stdexcept>

namespace sim::storage {
namespace {

constexpr std::string_view kMagic = "QRTBULK1";

void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  std::string_view take(size_t length) {
    // The check compares against the bytes that remain rather than computing at_ + length, so a
    // huge length from the file cannot overflow and slip past it.
    if (length > bytes_.size() - at_)
      throw std::runtime_error("cut short at byte " + std::to_string(at_));
    std::string_view piece = bytes_.substr(at_, length);
    at_ += length;
    return piece;
  }
  uint64_t le(int bytes) {
    const std::string_view raw = take(static_cast<size_t>(bytes));
    uint64_t value = 0;
    // The loop starts at the last byte, so the first byte ends up lowest: the bytes 0x34 0x12 give
    // 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<uint8_t>(raw[static_cast<size_t>(i)]);
    return value;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string bulk_to_bytes(const BulkAreas& areas) {
  std::string out(kMagic);
  for (const auto& [name, pieces] : areas) {
    for (const auto& [offset, bytes] : pieces) {
      // Each piece repeats its area's name, with the length in one byte, the offset in eight bytes
      // and the size in four.
      put_le(out, name.size(), 1);
      out += name;
      put_le(out, offset, 8);
      put_le(out, bytes.size(), 4);
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  return out;
}

BulkAreas bulk_from_bytes(std::string_view bytes) {
  Cursor cursor(bytes);
  // Input shorter than the magic gets the header message here instead of take's "cut short" one.
  if (bytes.size() < kMagic.size() || cursor.take(kMagic.size()) != kMagic)
    throw std::runtime_error("not a bulk data file (no QRTBULK1 header)");
  BulkAreas areas;
  // Input that holds only the magic yields an empty map.
  while (!cursor.done()) {
    const std::string name(cursor.take(cursor.le(1)));
    const uint64_t offset = cursor.le(8);
    const std::string_view piece = cursor.take(cursor.le(4));
    auto [where, added] =
        areas[name].emplace(offset, std::vector<uint8_t>(piece.begin(), piece.end()));
    // Two records with the same name and offset are rejected, while the same offset under
    // different names is allowed.
    if (!added)
      throw std::runtime_error(name + " at " + std::to_string(offset) + " is given twice");
  }
  return areas;
}

}  // namespace sim::storage
