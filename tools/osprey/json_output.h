#pragma once
// What --json prints: one JSON object per command on standard output.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "osprey.h"

namespace osprey::tool {

// Text that is not UTF-8 is shown with replacement characters.
void print_json(const nlohmann::json& object);

// Upper-case hexadecimal digits, two per byte, no separators.
std::string hex_text(const BYTE* data, size_t length);

}  // namespace osprey::tool
