#pragma once
// The drive's state as a JSON document, so a simulated machine can keep it
// from run to run. Keys that a document leaves out keep their defaults.
//
// With `bulk`, the large byte areas go there instead of into the document as
// hex text (see bulk_areas.h); a document may hold them either way.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/storage/bulk_areas.h"
#include "sim/storage/flash_drive_state.h"

namespace sim::storage {

nlohmann::json state_to_json(const FlashDriveState& state, BulkAreas* bulk = nullptr);
// Builds the state from `config` and the document; on a malformed document
// leaves `state` untouched and returns false with the reason, which names
// the bad key.
bool state_from_json(const nlohmann::json& document, const FlashDriveConfig& config,
                     FlashDriveState& state, std::string* error, const BulkAreas* bulk = nullptr);

}  // namespace sim::storage
