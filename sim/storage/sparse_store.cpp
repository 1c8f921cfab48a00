#include "sim/storage/sparse_store.h"

#include <algorithm>

namespace sim::storage {

void SparseStore::read(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    const uint64_t index = at / kChunkBytes;
    const size_t within = at % kChunkBytes;
    const size_t n = std::min(out.size() - done, kChunkBytes - within);
    const auto chunk = chunks_.find(index);
    if (chunk == chunks_.end()) {
      std::fill_n(out.begin() + done, n, fill_);
    } else {
      std::copy_n(chunk->second.begin() + within, n, out.begin() + done);
    }
    done += n;
  }
}

void SparseStore::write(uint64_t offset, std::span<const uint8_t> in) {
  size_t done = 0;
  while (done < in.size()) {
    const uint64_t at = offset + done;
    const uint64_t index = at / kChunkBytes;
    const size_t within = at % kChunkBytes;
    const size_t n = std::min(in.size() - done, kChunkBytes - within);
    auto chunk = chunks_.find(index);
    if (chunk == chunks_.end()) {
      chunk = chunks_.emplace(index, std::vector<uint8_t>(kChunkBytes, fill_)).first;
    }
    std::copy_n(in.begin() + done, n, chunk->second.begin() + within);
    if (std::all_of(chunk->second.begin(), chunk->second.end(),
                    [this](uint8_t b) { return b == fill_; })) {
      chunks_.erase(chunk);
    }
    done += n;
  }
}

void SparseStore::set_chunk(uint64_t index, std::vector<uint8_t> bytes) {
  bytes.resize(kChunkBytes, fill_);
  if (std::all_of(bytes.begin(), bytes.end(), [this](uint8_t b) { return b == fill_; })) {
    chunks_.erase(index);
  } else {
    chunks_[index] = std::move(bytes);
  }
}

}  // namespace sim::storage
