#pragma once
// The base flash type in words, for the flash-id and scan commands.

#include <cstdint>
#include <string>

namespace osprey::tool {

// E.g. "base type 0x1024 (maker 0xEC, one die, MLC, 4 planes)".
std::string flash_type_text(uint16_t type);

}  // namespace osprey::tool
