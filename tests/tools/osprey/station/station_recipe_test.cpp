// The station's recipe: what a good one gives, and every kind of bad one
// refused with the key's path in the message.

#include <gtest/gtest.h>

#include <string>

#include "tools/osprey/station/port_place.h"
#include "tools/osprey/station/recipe.h"

namespace station {
namespace {

// One flash entry, with a three-byte ID, one channel and 2048 blocks, that every recipe built by
// recipe_with shares.
constexpr char kFlash[] = R"("flash": [{"id": "EC D7 14", "ch": 1, "blocks": 2048}])";

// Wraps the steps in a full recipe with kFlash; recipe_with("") gives an empty steps array, which
// the "no steps" case uses.
std::string recipe_with(const std::string& steps) {
  return std::string("{") + kFlash + R"(, "steps": [)" + steps + "]}";
}

TEST(StationRecipe, ReadsEveryStepInOrder) {
  std::string error;
  // Seven steps in all: sort is kept because "on" is true, and the LUN data is 96 hex digits.
  const auto recipe =
      parse_recipe(recipe_with(R"({"step": "flash-id"}, {"step": "scan", "config": "0x41"},
                     {"step": "sort", "on": true, "mlc_limit": 7},
                     {"step": "system-blocks"}, {"step": "tables", "capacity_sectors": 1000},
                     {"step": "lun-config", "data": ")" +
                               std::string(96, 'a') + R"("}, {"step": "bridge", "timer": 300})"),
                   error);
  ASSERT_TRUE(recipe) << error;
  ASSERT_EQ(recipe->steps.size(), 7u);
  // A config given as a hex string is read as its number.
  EXPECT_EQ(recipe->steps[1].scan_config, 0x41);
  EXPECT_EQ(recipe->steps[2].sorting.mlc, 7);
  EXPECT_EQ(recipe->steps[4].capacity_sectors, 1000u);
  // 96 hex digits become 48 bytes, and each "aa" pair becomes 0xAA.
  EXPECT_EQ(recipe->steps[5].lun_config.size(), 48u);
  EXPECT_EQ(recipe->steps[5].lun_config[0], 0xAA);
  // suspend defaults to false when the key is absent.
  EXPECT_FALSE(recipe->steps[6].suspend);
  EXPECT_EQ(recipe->steps[6].timer, 300);
  ASSERT_EQ(recipe->flash.size(), 1u);
  EXPECT_EQ(recipe->flash[0].geometry.ch, 1u);
  EXPECT_EQ(recipe->flash[0].geometry.blocks, 2048u);
  EXPECT_EQ(recipe->flash[0].geometry.pages_per_block, 64u);  // build-tables' default

  // The recipe's three-byte ID matches a four-byte drive ID that begins with it; one differing
  // byte gives nullptr.
  const uint8_t drive_id[] = {0xEC, 0xD7, 0x14, 0x76};
  const uint8_t other_id[] = {0xEC, 0xD7, 0x15, 0x76};
  EXPECT_EQ(recipe->flash_for(drive_id, sizeof drive_id), &recipe->flash[0]);
  EXPECT_EQ(recipe->flash_for(other_id, sizeof other_id), nullptr);
}

TEST(StationRecipe, SortingSwitchedOffIsNoStep) {
  std::string error;
  // Four steps are listed; sort with on false is dropped, so system-blocks moves up to index 2.
  const auto recipe = parse_recipe(
      recipe_with(R"({"step": "flash-id"}, {"step": "scan"}, {"step": "sort", "on": false},
                     {"step": "system-blocks"})"),
      error);
  ASSERT_TRUE(recipe) << error;
  ASSERT_EQ(recipe->steps.size(), 3u);
  EXPECT_EQ(recipe->steps[2].kind, StepKind::system_blocks);
}

TEST(StationRecipe, TakesEveryBoundedKeyAtItsLimit) {
  std::string error;
  // Each bounded key sits at its upper limit (free at its lower one), and 65024 is 127 times 512,
  // which meets the multiple-of-512 rule.
  const auto recipe = parse_recipe(
      R"({"flash": [{"id": "EC", "ce": 4, "ch": 4, "blocks": 65024, "ppb": 65535, "spp": 32,
                     "planes": 4, "type": "0xFFFF", "flags": 255, "bit_errors": 255}],
          "steps": [{"step": "flash-id"}, {"step": "scan"}, {"step": "system-blocks"},
                    {"step": "tables", "log": 255, "free": 0, "mode": "0xFFFFFFFF"}]})",
      error);
  ASSERT_TRUE(recipe) << error;
  const osprey::tool::TableParameters& flash = recipe->flash[0].geometry;
  EXPECT_EQ(flash.ce, 4u);
  EXPECT_EQ(flash.ch, 4u);
  EXPECT_EQ(flash.blocks, 65024u);
  EXPECT_EQ(flash.pages_per_block, 65535u);
  EXPECT_EQ(flash.sectors_per_page, 32u);
  EXPECT_EQ(flash.planes, 4u);
  EXPECT_EQ(flash.type, 0xFFFFu);
  EXPECT_EQ(flash.flags, 255u);
  EXPECT_EQ(flash.bit_errors, 255u);
  EXPECT_EQ(recipe->steps[3].log, 255u);
  EXPECT_EQ(recipe->steps[3].free, 0u);
  EXPECT_EQ(recipe->steps[3].mode, 0xFFFFFFFFu);
}

// what labels the case in failure output, text is the recipe given, and message must appear
// somewhere in the error.
struct BadRecipe {
  const char* what;
  std::string text;
  const char* message;  // part of the error
};

TEST(StationRecipe, RefusesBadRecipesNamingTheKey) {
  // One case per kind of refusal. Messages name the key by its path, such as steps[1].conf, and
  // may add the known keys or the nearest one. Order rules are covered too: scan after flash-id,
  // tables after system-blocks, sort before system-blocks.
  const BadRecipe cases[] = {
      {"not JSON", "{", "not valid JSON"},
      {"unknown top key", std::string("{") + kFlash + R"(, "steps": [], "extra": 1})",
       "unknown key extra (known here: flash, steps)"},
      {"unknown step key", recipe_with(R"({"step": "flash-id"}, {"step": "scan", "conf": 1})"),
       "unknown key steps[1].conf; did you mean steps[1].config?"},
      {"unknown flash key",
       R"({"flash": [{"id": "EC", "chips": 2}], "steps": [{"step": "flash-id"}]})",
       "unknown key flash[0].chips (known here: bit_errors"},
      {"a key twice", recipe_with(R"({"step": "bridge", "timer": 1, "timer": 2})"),
       "duplicate key steps[0].timer"},
      {"unknown step", recipe_with(R"({"step": "format"})"), "steps[0].step: unknown step format"},
      {"config out of range",
       recipe_with(R"({"step": "flash-id"}, {"step": "scan", "config": 300})"),
       "steps[1].config: 300 is out of range"},
      {"record bit", recipe_with(R"({"step": "flash-id"}, {"step": "scan", "config": "0x80"})"),
       "steps[1].config: bit 7"},
      {"wrong type", recipe_with(R"({"step": "bridge", "suspend": "yes"})"), "steps[0].suspend"},
      {"sort without on",
       recipe_with(R"({"step": "flash-id"}, {"step": "scan"}, {"step": "sort"})"),
       "steps[2]: \"on\" is missing"},
      {"short LUN data", recipe_with(R"({"step": "lun-config", "data": "00 01"})"),
       "steps[0].data"},
      {"empty bridge", recipe_with(R"({"step": "bridge"})"), "steps[0]: a bridge step needs"},
      {"timer too long", recipe_with(R"({"step": "bridge", "timer": 70000})"),
       "steps[0].timer: 70000 is out of range"},
      {"no chip select", R"({"flash": [{"id": "EC", "ce": 0}], "steps": []})",
       "flash[0].ce: 0 is out of range (1 to 4)"},
      {"one plane too many", R"({"flash": [{"id": "EC", "planes": 5}], "steps": []})",
       "flash[0].planes: 5 is out of range (1 to 4)"},
      {"one sector too many", R"({"flash": [{"id": "EC", "spp": 33}], "steps": []})",
       "flash[0].spp: 33 is out of range (1 to 32)"},
      {"one list group too many",
       recipe_with(R"({"step": "flash-id"}, {"step": "scan"}, {"step": "system-blocks"},
                      {"step": "tables", "free": 256})"),
       "steps[3].free: 256 is out of range (0 to 255)"},
      {"blocks not a multiple of 512", R"({"flash": [{"id": "EC", "blocks": 1000}], "steps": []})",
       "flash[0].blocks: must be a multiple of 512"},
      {"empty ID", R"({"flash": [{"id": ""}], "steps": [{"step": "flash-id"}]})",
       "flash[0].id: an empty ID"},
      {"odd ID digits", R"({"flash": [{"id": "ECD"}], "steps": [{"step": "flash-id"}]})",
       "flash[0].id"},
      {"scan before flash-id", recipe_with(R"({"step": "scan"})"),
       "steps[0]: scan needs flash-id before it"},
      {"tables without search",
       recipe_with(R"({"step": "flash-id"}, {"step": "scan"}, {"step": "tables"})"),
       "steps[2]: tables needs system-blocks"},
      {"sort after search",
       recipe_with(
           R"({"step": "flash-id"}, {"step": "scan"}, {"step": "system-blocks"}, {"step": "sort", "on": true})"),
       "steps[3]: sort must come before system-blocks"},
      {"a step twice", recipe_with(R"({"step": "flash-id"}, {"step": "flash-id"})"),
       "steps[1]: the step flash-id comes twice"},
      {"no steps", recipe_with(""), "steps: no steps"},
      {"flash-id with no flash", R"({"flash": [], "steps": [{"step": "flash-id"}]})",
       "flash: flash-id needs at least one"},
  };
  for (const BadRecipe& bad : cases) {
    std::string error;
    EXPECT_FALSE(parse_recipe(bad.text, error)) << bad.what;
    // A substring check, so a message may be the start of a longer one; for example, the known-key
    // list for a flash entry must begin with bit_errors.
    EXPECT_NE(error.find(bad.message), std::string::npos) << bad.what << ": " << error;
  }
}

// The place comes from the hub path: "#2-1#" in an external hub's path gives "2-1", and a port
// appends ".3". A root hub gives the bus number and port alone. A path with neither falls back to
// the text, a colon and the port.
TEST(StationPorts, PlacesFromHubPaths) {
  const std::string external =
      "\\\\.\\usb#vid_2109&pid_0817#2-1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  const std::string root = "\\\\?\\usb#root_hub30#usb2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  EXPECT_EQ(hub_place(external), "2-1");
  EXPECT_EQ(port_place(external, 3), "2-1.3");
  EXPECT_EQ(port_place(root, 4), "2-4");
  EXPECT_EQ(port_place("odd", 1), "odd:1");
}

}  // namespace
}  // namespace station
