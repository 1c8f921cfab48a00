#include "tools/osprey/table_parameters.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

struct Field {
  const char* name;
  DWORD TableParameters::*value;
  DWORD highest;
};

constexpr Field kFields[] = {
    {"ce", &TableParameters::ce, 4},
    {"ch", &TableParameters::ch, 4},
    {"blocks", &TableParameters::blocks, 0x10000},
    {"ppb", &TableParameters::pages_per_block, 0xFFFF},
    {"spp", &TableParameters::sectors_per_page, 32},
    {"planes", &TableParameters::planes, 4},
    {"mode", &TableParameters::mode, 0xFFFFFFFF},
    {"log", &TableParameters::log, 0xFF},
    {"free", &TableParameters::free, 0xFF},
    {"capacity", &TableParameters::capacity, 0xFFFFFFFF},
    {"type", &TableParameters::type, 0xFFFF},
    {"flags", &TableParameters::flags, 0xFF},
    {"bit-errors", &TableParameters::bit_errors, 0xFF},
};

}  // namespace

const char* const kTableParameterHelp =
    "NAME=VALUE: ce, ch (1-4), blocks (per chip), ppb (pages per block), spp (sectors\n"
    "per page), planes, mode (16: one-plane tables), log, free (list groups per\n"
    "chip), capacity (sectors, 0: all), type (base flash type), flags, bit-errors";

std::optional<TableParameters> parse_table_parameters(const std::vector<std::string>& words) {
  TableParameters parameters;
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const Field* field = nullptr;
    for (const Field& candidate : kFields) {
      if (name == candidate.name)
        field = &candidate;
    }
    const std::optional<DWORD> value =
        equals == std::string::npos ? std::nullopt
                                    : parse_number(std::string_view(word).substr(equals + 1));
    if (field == nullptr || !value || *value > field->highest) {
      std::fprintf(stderr, "osprey: bad flash parameter %s; %s\n", word.c_str(),
                   kTableParameterHelp);
      return std::nullopt;
    }
    parameters.*(field->value) = *value;
  }
  if (parameters.ce == 0 || parameters.ch == 0 || parameters.blocks < 8 ||
      parameters.pages_per_block == 0 || parameters.sectors_per_page == 0) {
    std::fprintf(stderr, "osprey: ce, ch, ppb and spp must not be 0, blocks at least 8\n");
    return std::nullopt;
  }
  return parameters;
}

}  // namespace osprey::tool
