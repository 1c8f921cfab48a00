#pragma once
// Numbers on the command line: in `base` (decimal unless told) or 0x-prefixed
// hexadecimal.

#include <optional>
#include <string_view>

#include "osprey.h"

namespace osprey::tool {

// Nullopt unless the whole text is a number within 32 bits.
std::optional<DWORD> parse_number(std::string_view text, int base = 10);

}  // namespace osprey::tool
