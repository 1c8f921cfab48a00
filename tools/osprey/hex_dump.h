#pragma once
// Bytes as lines of 16 in hexadecimal, each led by its offset.

#include <cstddef>

#include "osprey.h"

namespace osprey::tool {

void print_hex(const BYTE* data, size_t length);

}  // namespace osprey::tool
