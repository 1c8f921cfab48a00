#pragma once
// The board as the page reads it: one JSON object per snapshot.

#include <string>

#include <nlohmann/json.hpp>

#include "tools/osprey/station/board.h"

namespace station {

nlohmann::json board_json(const BoardSnapshot& snapshot);

// One line of JSON (text that is not UTF-8 shows replacement characters).
std::string board_json_line(const BoardSnapshot& snapshot);

}  // namespace station
