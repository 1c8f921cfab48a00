// A device's state files as any bytes: px720.json, flash_drive.json and the
// bulk file flash_drive.bin. An input holding "QRTBULK1" is split there, the
// JSON document before it and the bulk file from it on, as a saved flash
// drive keeps them side by side.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"
#include "sim/px720/px720.h"
#include "sim/storage/bulk_areas.h"
#include "sim/storage/flash_drive.h"

namespace {

using nlohmann::json;

// A refused document changes nothing; an accepted one is saved as it was read.
void load_px720(const json& document) {
  sim::Px720 device;
  const json before = device.to_json();
  try {
    device.from_json(document);
  } catch (const common::json::JsonError&) {
    if (device.to_json() != before)
      std::abort();
    return;
  }
  const json saved = device.to_json();
  sim::Px720 again;
  again.from_json(saved);
  if (again.to_json() != saved)
    std::abort();
}

void load_flash_drive(const json& document, const sim::storage::BulkAreas& bulk) {
  sim::storage::FlashDrive drive;
  const json before = drive.save();
  std::string error;
  if (!drive.load(document, &error, &bulk)) {
    if (error.empty() || drive.save() != before)
      std::abort();
    return;
  }
  sim::storage::BulkAreas saved_bulk;
  const json saved = drive.save(&saved_bulk);
  sim::storage::FlashDrive again;
  if (!again.load(saved, &error, &saved_bulk) || again.save() != drive.save())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = std::min(input.find("QRTBULK1"), input.size());

  sim::storage::BulkAreas bulk;
  if (split < input.size()) {
    try {
      bulk = sim::storage::bulk_from_bytes(input.substr(split));
    } catch (const std::runtime_error&) {
      return 0;
    }
    if (sim::storage::bulk_from_bytes(sim::storage::bulk_to_bytes(bulk)) != bulk)
      std::abort();
  }
  json document;
  try {
    document = common::json::parse_json_bounded(std::string(input.substr(0, split)));
  } catch (const common::json::JsonError&) {
    return 0;
  }
  load_px720(document);
  load_flash_drive(document, bulk);
  return 0;
}
