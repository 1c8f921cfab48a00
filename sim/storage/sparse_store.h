#pragma once
// A large byte space kept in fixed-size chunks: only chunks that were written
// take memory. Unwritten bytes read as the fill byte.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim::storage {

class SparseStore {
 public:
  static constexpr size_t kChunkBytes = 4096;

  SparseStore(uint64_t size, uint8_t fill) : size_(size), fill_(fill) {}

  uint64_t size() const { return size_; }
  uint8_t fill() const { return fill_; }
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Both require contains(offset, bytes.size()).
  void read(uint64_t offset, std::span<uint8_t> out) const;
  void write(uint64_t offset, std::span<const uint8_t> in);
  void clear() { chunks_.clear(); }

  // Chunks that hold anything but the fill byte, by chunk index.
  const std::map<uint64_t, std::vector<uint8_t>>& chunks() const { return chunks_; }
  // Replaces one chunk; a chunk of fill bytes is dropped.
  void set_chunk(uint64_t index, std::vector<uint8_t> bytes);

 private:
  uint64_t size_;
  uint8_t fill_;
  std::map<uint64_t, std::vector<uint8_t>> chunks_;
};

}  // namespace sim::storage
