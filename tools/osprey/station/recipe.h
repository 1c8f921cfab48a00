#pragma once
// What the station does to every drive: the flash it expects and the steps,
// in order, with their parameters. Read from JSON and checked whole before
// anything is sent to a drive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/osprey/nand_steps.h"
#include "tools/osprey/table_parameters.h"

namespace station {

// One flash the line expects: its ID (a prefix of the 64 bytes the drive
// answers) and its geometry.
struct FlashKind {
  std::vector<uint8_t> id;
  osprey::tool::TableParameters
      geometry;  // ce, ch, blocks, ppb, spp, planes, type, flags, bit errors
};

enum class StepKind { flash_id, scan, sort, system_blocks, tables, lun_config, bridge };

const char* step_name(StepKind kind);

struct Step {
  StepKind kind = StepKind::flash_id;
  uint8_t scan_config = 0;                // scan
  bool sort_on = true;                    // sort
  osprey::tool::SortingLimits sorting;    // sort
  uint32_t capacity_sectors = 0;          // tables: 0 for all there is
  uint32_t mode = 16, log = 4, free = 4;  // tables
  std::vector<uint8_t> lun_config;        // lun_config: 48 bytes
  std::optional<bool> suspend;            // bridge
  std::optional<uint16_t> timer;          // bridge, seconds
};

struct Recipe {
  std::vector<FlashKind> flash;
  std::vector<Step> steps;

  // The flash whose ID starts the drive's, if any.
  const FlashKind* flash_for(const uint8_t* id, size_t length) const;
};

// The recipe, or nullopt with `error` naming the key's path and the fault.
std::optional<Recipe> parse_recipe(const std::string& text, std::string& error);

}  // namespace station
