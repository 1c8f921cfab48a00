#pragma once
// The flash parameters of the table commands, given as NAME=VALUE words
// after the device; the defaults are those of the simulated flash drive.

#include <optional>
#include <string>
#include <vector>

#include "osprey.h"

namespace osprey::tool {

struct TableParameters {
  DWORD ce = 1;
  DWORD ch = 2;
  DWORD blocks = 1024;  // per chip
  DWORD pages_per_block = 64;
  DWORD sectors_per_page = 8;
  DWORD planes = 2;
  DWORD mode = 16;  // production mode: 16 one-plane tables, else plane groups
  DWORD log = 4;
  DWORD free = 4;
  DWORD capacity = 0;  // sectors wanted; 0: all there is
  DWORD type = 0x1022;
  DWORD flags = 0;
  DWORD bit_errors = 8;
};

// Nullopt after writing the reason to standard error.
std::optional<TableParameters> parse_table_parameters(const std::vector<std::string>& words);

extern const char* const kTableParameterHelp;

}  // namespace osprey::tool
