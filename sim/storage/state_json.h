#pragma once
// The drive's state as a JSON document, so a simulated machine can keep it
// from run to run. Keys that a document leaves out keep their defaults.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/storage/flash_drive_state.h"

namespace sim::storage {

nlohmann::json state_to_json(const FlashDriveState& state);
// Builds the state from `config` and the document; on a malformed document
// leaves `state` untouched and returns false with the reason.
bool state_from_json(const nlohmann::json& document, const FlashDriveConfig& config,
                     FlashDriveState& state, std::string* error);

}  // namespace sim::storage
