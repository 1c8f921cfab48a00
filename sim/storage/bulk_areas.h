#pragma once
// The large byte areas of a saved state (disk sectors, flash pages, firmware
// copies), kept apart from its JSON document in a compact binary file:
//
//   "QRTBULK1", then records of
//   u8 name length, name, u64 offset, u32 length, bytes   (little-endian)
//
// An area is named like its JSON key ("disk", "bridge.firmware"); its
// records are pieces at byte offsets (or, for NAND pages, at page rows).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim::storage {

using BulkPieces = std::map<uint64_t, std::vector<uint8_t>>;
using BulkAreas = std::map<std::string, BulkPieces>;

std::string bulk_to_bytes(const BulkAreas& areas);
// Throws std::runtime_error for anything but a whole, well-formed file.
BulkAreas bulk_from_bytes(std::string_view bytes);

}  // namespace sim::storage
