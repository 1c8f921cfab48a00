// The station's recipe: what a good one gives, and every kind of bad one
// refused with the key's path in the message.

#include <gtest/gtest.h>

#include <string>

#include "tools/osprey/station/port_place.h"
#include "tools/osprey/station/recipe.h"

namespace station {
namespace {

// One flash entry whose three-byte ID is written as hex pairs. recipe_with puts it ahead of the
// given steps; for example, recipe_with("") yields {"flash": [...], "steps": []}.
constexpr char kFlash[] = R"("flash": [{"id": "EC D7 14", "ch": 1, "blocks": 2048}])";

std::string recipe_with(const std::string& steps) {
  return std::string("{") + kFlash + R"(, "steps": [)" + steps + "]}";
}

// All seven steps are kept in the given order. The scan config is read from the hex string "0x41".
// The 96 'a' characters of lun-config become 48 bytes of 0xAA, two hex digits per byte. A bridge
// step without "suspend" gets false.
TEST(StationRecipe, ReadsEveryStepInOrder) {
  std::string error;
  const auto recipe =
      parse_recipe(recipe_with(R"({"step": "flash-id"}, {"step": "scan", "config": "0x41"},
                     {"step": "sort", "on": true, "mlc_limit": 7},
                     {"step": "system-blocks"}, {"step": "tables", "capacity_sectors": 1000},
                     {"step": "lun-config", "data": ")" +
                               std::string(96, 'a') + R"("}, {"step": "bridge", "timer": 300})"),
                   error);
  ASSERT_TRUE(recipe) << error;
  ASSERT_EQ(recipe->steps.size(), 7u);
  EXPECT_EQ(recipe->steps[1].scan_config, 0x41);
  EXPECT_EQ(recipe->steps[2].sorting.mlc, 7);
  EXPECT_EQ(recipe->steps[4].capacity_sectors, 1000u);
  EXPECT_EQ(recipe->steps[5].lun_config.size(), 48u);
  EXPECT_EQ(recipe->steps[5].lun_config[0], 0xAA);
  EXPECT_FALSE(recipe->steps[6].suspend);
  EXPECT_EQ(recipe->steps[6].timer, 300);
  ASSERT_EQ(recipe->flash.size(), 1u);
  EXPECT_EQ(recipe->flash[0].geometry.ch, 1u);
  EXPECT_EQ(recipe->flash[0].geometry.blocks, 2048u);
  EXPECT_EQ(recipe->flash[0].geometry.pages_per_block, 64u);  // build-tables' default

  // The recipe's ID is three bytes, and a four-byte drive ID that starts with those bytes matches
  // that entry. A different third byte matches nothing and gives nullptr.
  const uint8_t drive_id[] = {0xEC, 0xD7, 0x14, 0x76};
  const uint8_t other_id[] = {0xEC, 0xD7, 0x15, 0x76};
  EXPECT_EQ(recipe->flash_for(drive_id, sizeof drive_id), &recipe->flash[0]);
  EXPECT_EQ(recipe->flash_for(other_id, sizeof other_id), nullptr);
}

// A sort step with "on": false is dropped, so four steps in the text give three parsed steps, and
// index 2 is system-blocks.
TEST(StationRecipe, SortingSwitchedOffIsNoStep) {
  std::string error;
  const auto recipe = parse_recipe(
      recipe_with(R"({"step": "flash-id"}, {"step": "scan"}, {"step": "sort", "on": false},
                     {"step": "system-blocks"})"),
      error);
  ASSERT_TRUE(recipe) << error;
  ASSERT_EQ(recipe->steps.size(), 3u);
  EXPECT_EQ(recipe->steps[2].kind, StepKind::system_blocks);
}

// what labels a failing case in the output. message only has to appear somewhere inside the error
// text.
struct BadRecipe {
  const char* what;
  std::string text;
  const char* message;  // part of the error
};

TEST(StationRecipe, RefusesBadRecipesNamingTheKey) {
  // Each kind of refusal is covered. Unknown keys are reported at every level with their path, for
  // example steps[1].conf. Numbers out of range are refused, and so is bit 7 in a scan config.
  // Value types are checked, as are LUN data length and the empty-bridge case. Flash blocks must
  // be a multiple of 512, and IDs must be nonempty with an even number of hex digits. The step
  // order rules are checked too: scan needs flash-id, tables needs system-blocks, and sort must
  // come before system-blocks. A step may not appear twice, there must be at least one step, and
  // flash-id needs a flash entry.
  const BadRecipe cases[] = {
      {"not JSON", "{", "not valid JSON"},
      {"unknown top key", std::string("{") + kFlash + R"(, "steps": [], "extra": 1})",
       "extra: unknown key"},
      {"unknown step key", recipe_with(R"({"step": "flash-id"}, {"step": "scan", "conf": 1})"),
       "steps[1].conf: unknown key"},
      {"unknown flash key",
       R"({"flash": [{"id": "EC", "chips": 2}], "steps": [{"step": "flash-id"}]})",
       "flash[0].chips: unknown key"},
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
  // parse_recipe must both give no recipe and fill error. The case label and the actual error are
  // printed if either check fails.
  for (const BadRecipe& bad : cases) {
    std::string error;
    EXPECT_FALSE(parse_recipe(bad.text, error)) << bad.what;
    EXPECT_NE(error.find(bad.message), std::string::npos) << bad.what << ": " << error;
  }
}

// As the expectations show, the hub's place is the text "2-1" taken from the external hub's path,
// and a port on it is added after a dot. A root hub path gives the bus number "2" followed by
// "-port". A path that cannot be read falls back to "path:port".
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
