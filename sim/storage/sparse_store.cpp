/*
 * Keeps a large byte space as 4096-byte chunks in a map, storing only the chunks that hold
 * something other than the fill byte. read and write split a byte range into per-chunk pieces with
 * for_each_piece. read fills any missing chunk's bytes with the fill byte. write creates a chunk
 * of fill bytes on demand and drops it again if it ends up all fill, which set_chunk also does, so
 * chunks() lists only chunks with real content.
 */
#include "sim/storage/sparse_store.h"

#include <algorithm>

namespace sim::storage {

namespace {

// Calls piece(chunk index, offset within the chunk, offset within the span,
// byte count) for each chunk that [offset, offset + length) touches.
template <typename Piece>
void for_each_piece(uint64_t offset, size_t length, Piece piece) {
  for (size_t done = 0; done < length;) {
    const uint64_t at = offset + done;
    const size_t within = at % SparseStore::kChunkBytes;
    // Pieces never cross a chunk boundary: offset 4090 with length 10 gives chunk 0 at 4090 for 6
    // bytes, then chunk 1 at 0 for 4 bytes.
    const size_t n = std::min(length - done, SparseStore::kChunkBytes - within);
    piece(at / SparseStore::kChunkBytes, within, done, n);
    done += n;
  }
}

}  // namespace

void SparseStore::read(uint64_t offset, std::span<uint8_t> out) const {
  for_each_piece(offset, out.size(), [&](uint64_t index, size_t within, size_t done, size_t n) {
    const auto chunk = chunks_.find(index);
    if (chunk == chunks_.end()) {
      std::fill_n(out.begin() + done, n, fill_);
    } else {
      std::copy_n(chunk->second.begin() + within, n, out.begin() + done);
    }
  });
}

void SparseStore::write(uint64_t offset, std::span<const uint8_t> in) {
  for_each_piece(offset, in.size(), [&](uint64_t index, size_t within, size_t done, size_t n) {
    auto chunk = chunks_.find(index);
    if (chunk == chunks_.end()) {
      chunk = chunks_.emplace(index, std::vector<uint8_t>(kChunkBytes, fill_)).first;
    }
    std::copy_n(in.begin() + done, n, chunk->second.begin() + within);
    if (std::all_of(chunk->second.begin(), chunk->second.end(),
                    [this](uint8_t b) { return b == fill_; })) {
      chunks_.erase(chunk);
    }
  });
}

void SparseStore::set_chunk(uint64_t index, std::vector<uint8_t> bytes) {
  // Short input is padded with the fill byte and long input is cut to one chunk before the
  // all-fill test.
  bytes.resize(kChunkBytes, fill_);
  if (std::all_of(bytes.begin(), bytes.end(), [this](uint8_t b) { return b == fill_; })) {
    chunks_.erase(index);
  } else {
    chunks_[index] = std::move(bytes);
  }
}

}  // namespace sim::storage
