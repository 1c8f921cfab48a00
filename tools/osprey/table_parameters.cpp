/*
 * Keeps one table of parameter ranges that serves both the command line and the recipe. The first
 * nine entries describe the flash and the rest describe the table build, and the two span
 * functions split the table at that point. parse_table_parameters matches each NAME=VALUE word
 * against the table, parses the number, checks it with parameter_fault and stores it through the
 * entry's member pointer over the defaults.
 */
#include "tools/osprey/table_parameters.h"

#include <cstdio>
#include <string_view>

#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

using P = TableParameters;

// As a highest value, kAny lets any 32-bit number through.
constexpr DWORD kAny = 0xFFFFFFFF;
constexpr DWORD kBlocksPerGroup = 512;  // the block map and the scan work in groups of 512
// The flash record holds blocks per chip in 16 bits.
constexpr DWORD kMaxBlocks = 0xFFFF / kBlocksPerGroup * kBlocksPerGroup;

constexpr ParameterRange kRanges[] = {
    // The flash.
    {"ce", "ce", &P::ce, 1, 4, 1},
    {"ch", "ch", &P::ch, 1, 4, 1},
    {"blocks", "blocks", &P::blocks, kBlocksPerGroup, kMaxBlocks, kBlocksPerGroup},
    {"ppb", "ppb", &P::pages_per_block, 1, 0xFFFF, 1},
    {"spp", "spp", &P::sectors_per_page, 1, 32, 1},
    {"planes", "planes", &P::planes, 1, 4, 1},
    {"type", "type", &P::type, 0, 0xFFFF, 1},
    {"flags", "flags", &P::flags, 0, 0xFF, 1},
    {"bit-errors", "bit_errors", &P::bit_errors, 0, 0xFF, 1},
    // The table build.
    {"mode", "mode", &P::mode, 0, kAny, 1},
    {"log", "log", &P::log, 0, 0xFF, 1},
    {"free", "free", &P::free, 0, 0xFF, 1},
    {"capacity", "capacity_sectors", &P::capacity, 0, kAny, 1},
};
// Must equal the number of flash entries at the head of kRanges (ce through bit-errors, nine),
// since both spans split there.
constexpr size_t kFlashRanges = 9;

}  // namespace

std::span<const ParameterRange> flash_parameter_ranges() {
  return std::span(kRanges).first(kFlashRanges);
}

std::span<const ParameterRange> build_parameter_ranges() {
  return std::span(kRanges).subspan(kFlashRanges);
}

// `value` is int64_t, so a negative recipe value compares below `lowest` instead of wrapping. The
// range is checked before the multiple. For example, blocks=1000 lies within 512 to 65024, but
// 1000 % 512 = 488, so it gets "must be a multiple of 512".
std::string parameter_fault(const ParameterRange& range, int64_t value) {
  if (value < range.lowest || value > range.highest)
    return std::to_string(value) + " is out of range (" + std::to_string(range.lowest) + " to " +
           std::to_string(range.highest) + ")";
  if (value % range.multiple_of != 0)
    return "must be a multiple of " + std::to_string(range.multiple_of);
  return {};
}

const char* const kTableParameterHelp =
    "NAME=VALUE: ce, ch (1-4), blocks (per chip, a multiple of 512 up to 65024), ppb\n"
    "(pages per block, 1-65535), spp (sectors per page, 1-32), planes (1-4), mode (16:\n"
    "one-plane tables), log, free (list groups per chip, 0-255), capacity (sectors, 0:\n"
    "all), type (base flash type, 0-0xFFFF), flags (0-0xFF), bit-errors (0-255)";

std::optional<TableParameters> parse_table_parameters(const std::vector<std::string>& words) {
  TableParameters parameters;
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const ParameterRange* range = nullptr;
    // The loop does not stop at a match. Every word in kRanges is distinct, so the last match is
    // the only one.
    for (const ParameterRange& candidate : kRanges) {
      if (name == candidate.word)
        range = &candidate;
    }
    const std::optional<DWORD> value =
        equals == std::string::npos ? std::nullopt
                                    : parse_number(std::string_view(word).substr(equals + 1));
    // A word without '=' is turned away just like an unknown name, with the full help text.
    if (range == nullptr || !value) {
      std::fprintf(stderr, "osprey: bad flash parameter %s; %s\n", word.c_str(),
                   kTableParameterHelp);
      return std::nullopt;
    }
    if (const std::string fault = parameter_fault(*range, *value); !fault.empty()) {
      std::fprintf(stderr, "osprey: %s: %s\n", word.c_str(), fault.c_str());
      return std::nullopt;
    }
    // Later words overwrite earlier ones, so "ce=1 ce=2" leaves 2. Any parameter not named keeps
    // its default.
    parameters.*(range->value) = *value;
  }
  return parameters;
}

}  // namespace osprey::tool
