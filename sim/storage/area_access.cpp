/*
 * Bounds-checks a command's transfer against a fixed byte span or a sparse store before moving
 * bytes, and answers invalid field when the transfer does not fit. Reads move the smaller of the
 * command's length field and the host buffer's size. Writes take their bytes from the command's
 * payload for that length.
 */
#include "sim/storage/area_access.h"

#include <algorithm>

namespace sim::storage {
namespace {

bool inside(uint64_t size, uint64_t offset, uint64_t length) {
  // Written as a subtraction so offset plus length cannot wrap. With size 16, offset 10 and length
  // 6 fit, but length 7 or offset 17 does not.
  return offset <= size && length <= size - offset;
}

}  // namespace

ScsiReply read_area(const Command& command, std::span<const uint8_t> area, uint64_t offset,
                    size_t length) {
  // A zero-length host buffer moves nothing and succeeds for any offset up to the area's size.
  const size_t n = std::min(length, command.data.size());
  if (!inside(area.size(), offset, n)) {
    return invalid_field();
  }
  return send(command, area.subspan(offset, n));
}

ScsiReply write_area(const Command& command, std::span<uint8_t> area, uint64_t offset,
                     size_t length) {
  const auto in = command.payload(length);
  if (!command.flows(ScsiDirection::kToDevice) || !inside(area.size(), offset, in.size())) {
    return invalid_field();
  }
  std::copy(in.begin(), in.end(), area.begin() + offset);
  return good(in.size());
}

ScsiReply read_store(const Command& command, const SparseStore& store, uint64_t offset,
                     size_t length) {
  const size_t n = std::min(length, command.data.size());
  if (!command.flows(ScsiDirection::kFromDevice) || !store.contains(offset, n)) {
    return invalid_field();
  }
  store.read(offset, command.data.first(n));
  return good(n);
}

ScsiReply write_store(const Command& command, SparseStore& store, uint64_t offset, size_t length) {
  const auto in = command.payload(length);
  if (!command.flows(ScsiDirection::kToDevice) || !store.contains(offset, in.size())) {
    return invalid_field();
  }
  store.write(offset, in);
  return good(in.size());
}

}  // namespace sim::storage
