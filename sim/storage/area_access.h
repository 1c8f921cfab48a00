#pragma once
// Reads and writes of a command against one of the controller's byte areas,
// with the bounds and direction checks every such command shares.

#include <cstdint>
#include <span>

#include "sim/storage/command.h"
#include "sim/storage/sparse_store.h"

namespace sim::storage {

// `length` is the command block's length field; at most the host's buffer moves.
ScsiReply read_area(const Command& command, std::span<const uint8_t> area, uint64_t offset,
                    size_t length);
ScsiReply write_area(const Command& command, std::span<uint8_t> area, uint64_t offset,
                     size_t length);
ScsiReply read_store(const Command& command, const SparseStore& store, uint64_t offset,
                     size_t length);
ScsiReply write_store(const Command& command, SparseStore& store, uint64_t offset, size_t length);

}  // namespace sim::storage
