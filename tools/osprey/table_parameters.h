#pragma once
// The flash parameters of the table commands, given as NAME=VALUE words
// after the device; the defaults are those of the simulated flash drive.
// The station's recipe gives the same parameters as JSON keys and checks
// them against the same ranges.

#include <cstdint>
#include <optional>
#include <span>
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

// What one parameter may be.
struct ParameterRange {
  const char* word;  // NAME on the command line
  const char* key;   // the recipe's JSON key
  DWORD TableParameters::*value;
  DWORD lowest;
  DWORD highest;
  DWORD multiple_of;
};

// Those of the flash itself (the recipe's flash entries)...
std::span<const ParameterRange> flash_parameter_ranges();
// ...and those of the table build (the recipe's tables step).
std::span<const ParameterRange> build_parameter_ranges();

// Empty when `value` may be given; else why not: "0 is out of range (1 to 4)",
// "must be a multiple of 512".
std::string parameter_fault(const ParameterRange& range, int64_t value);

// Nullopt after writing the reason to standard error.
std::optional<TableParameters> parse_table_parameters(const std::vector<std::string>& words);

extern const char* const kTableParameterHelp;

}  // namespace osprey::tool
