/*
 * Parses a recipe's JSON text into a Recipe and checks it whole before any drive is touched.
 * parse_recipe reads the document with a bounded depth and builds each expected flash from its hex
 * ID and geometry. It turns each step object into a Step through step_from, then has check_order
 * enforce the order the NAND steps need on one drive. Any fault a reader reports ends in the
 * JsonError that parse_recipe catches, so a faulty recipe yields nullopt and the error text. Sort
 * steps switched off are dropped only after the order check, so they still count as present there.
 */
#include "tools/osprey/station/recipe.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "common/json/checked_reader.h"

namespace station {
namespace {

using common::json::CheckedReader;

// The lun-config data must be exactly this long; it is passed to hex_bytes as both the exact and
// the largest count.
constexpr size_t kLunConfigBytes = 48;
constexpr uint8_t kRecordBit = 0x80;  // the scan's record file is one per folder, not per drive
// Passed to parse_json_bounded to cap how deeply the recipe document may nest.
constexpr int kMaxRecipeDepth = 8;

struct StepName {
  StepKind kind;
  const char* name;
};

// Searched by name in step_from and by kind in step_name; the names listed in step_from's error
// message are the same seven.
constexpr StepName kStepNames[] = {
    {StepKind::flash_id, "flash-id"}, {StepKind::scan, "scan"},
    {StepKind::sort, "sort"},         {StepKind::system_blocks, "system-blocks"},
    {StepKind::tables, "tables"},     {StepKind::lun_config, "lun-config"},
    {StepKind::bridge, "bridge"},
};

// The parameters in `ranges` that `node` gives, checked as the table
// commands check them.
void read_parameters(const CheckedReader& node,
                     std::span<const osprey::tool::ParameterRange> ranges,
                     osprey::tool::TableParameters& out) {
  // A key the node lacks leaves the field in `out` as it was, so the caller's defaults stay.
  for (const osprey::tool::ParameterRange& range : ranges) {
    const std::optional<CheckedReader> value = node.find(range.key);
    if (!value)
      continue;
    const auto number = value->number<int64_t>();
    // parameter_fault gives empty text for a number inside the range; otherwise the fault is
    // reported at this value's path.
    if (const std::string fault = osprey::tool::parameter_fault(range, number); !fault.empty())
      value->fail(fault);
    // range.value is a pointer to a member of TableParameters; the narrowing to DWORD comes only
    // after the range check.
    out.*(range.value) = static_cast<DWORD>(number);
  }
}

// Hex bytes, blanks allowed between them: "EC D7 94".
std::vector<uint8_t> hex_bytes(const CheckedReader& value, std::optional<size_t> exact,
                               size_t max) {
  std::string digits;
  // Four characters per byte leave room for blanks: a 48-byte limit admits 192 characters, and "EC
  // D7 94" takes 8 for 3 bytes.
  for (char c : value.string(4 * max))
    if (c != ' ')
      digits += c;
  // The blank-free digits are rewrapped as a JSON string under the original path, so a bad digit
  // or length is reported at the recipe's own key.
  const nlohmann::json compact = digits;
  return CheckedReader(compact, value.path()).hex(exact, max);
}

osprey::tool::TableParameters geometry_from(const CheckedReader& node) {
  // "id" is listed because the flash entry holds its ID next to the geometry keys; any other key
  // is refused.
  node.expect_keys(
      {"id", "ce", "ch", "blocks", "ppb", "spp", "planes", "type", "flags", "bit_errors"});
  osprey::tool::TableParameters p;
  read_parameters(node, osprey::tool::flash_parameter_ranges(), p);
  return p;
}

Step step_from(const CheckedReader& node) {
  node.expect_object();
  const CheckedReader name = node.at("step");
  const std::string text = name.string(64);
  const auto known = std::find_if(std::begin(kStepNames), std::end(kStepNames),
                                  [&](const StepName& each) { return text == each.name; });
  // An unknown name fails with the list of known ones.
  if (known == std::end(kStepNames))
    name.fail("unknown step " + text +
              " (flash-id, scan, sort, system-blocks, tables, lun-config, bridge)");
  Step step;
  step.kind = known->kind;
  // Each kind names the keys it allows, so a key that belongs to another step is refused.
  switch (step.kind) {
    case StepKind::flash_id:
    case StepKind::system_blocks:
      node.expect_keys({"step"});
      break;
    case StepKind::scan:
      node.expect_keys({"step", "config"});
      node.optional("config", step.scan_config);
      // Bit 7 would ask for the scan's record file, which is one per folder, so a line of drives
      // cannot share it.
      if (step.scan_config & kRecordBit)
        node.at("config").fail("bit 7 (the record file) cannot be used on a line of drives");
      break;
    case StepKind::sort:
      node.expect_keys({"step", "on", "mlc_limit", "tlc_limit"});
      // "on" is required, while either limit may be left out and keeps its default.
      step.sort_on = node.at("on").boolean();
      node.optional("mlc_limit", step.sorting.mlc);
      node.optional("tlc_limit", step.sorting.tlc);
      break;
    case StepKind::tables: {
      node.expect_keys({"step", "capacity_sectors", "mode", "log", "free"});
      osprey::tool::TableParameters build;
      read_parameters(node, osprey::tool::build_parameter_ranges(), build);
      // Only these four values are taken from the build parameters.
      step.capacity_sectors = build.capacity;
      step.mode = build.mode;
      step.log = build.log;
      step.free = build.free;
      break;
    }
    case StepKind::lun_config:
      node.expect_keys({"step", "data"});
      // Exactly 48 bytes, e.g. "00 01 ..." with 48 pairs; any other count fails at "data".
      step.lun_config = hex_bytes(node.at("data"), kLunConfigBytes, kLunConfigBytes);
      break;
    case StepKind::bridge:
      node.expect_keys({"step", "suspend", "timer"});
      if (auto suspend = node.find("suspend"))
        step.suspend = suspend->boolean();
      if (auto timer = node.find("timer"))
        step.timer = timer->number<uint16_t>();
      // At least one of the two keys must be given, or the step would do nothing.
      if (!step.suspend && !step.timer)
        node.fail("a bridge step needs \"suspend\" or \"timer\"");
      break;
  }
  return step;
}

// Each NAND step needs the ones before it on the same drive.
void check_order(const std::vector<Step>& steps, const CheckedReader& list) {
  // The kinds of the earlier steps; each fault is reported at nodes[i], so the error path names
  // the offending element.
  std::vector<StepKind> seen;
  const auto before = [&](StepKind kind) {
    return std::find(seen.begin(), seen.end(), kind) != seen.end();
  };
  // The elements come from the same list that step_from read, so nodes[i] matches steps[i].
  const std::vector<CheckedReader> nodes = list.elements();
  for (size_t i = 0; i < steps.size(); ++i) {
    const StepKind kind = steps[i].kind;
    const auto fail = [&](const std::string& why) { nodes[i].fail(why); };
    if (before(kind))
      fail(std::string("the step ") + step_name(kind) + " comes twice");
    if (kind == StepKind::scan && !before(StepKind::flash_id))
      fail("scan needs flash-id before it");
    if ((kind == StepKind::sort || kind == StepKind::system_blocks) && !before(StepKind::scan))
      fail(std::string(step_name(kind)) + " needs scan before it");
    // For example, [flash-id, scan, system-blocks, sort] fails at index 3.
    if (kind == StepKind::sort && before(StepKind::system_blocks))
      fail("sort must come before system-blocks: it erases the whole flash");
    if (kind == StepKind::tables && !before(StepKind::system_blocks))
      fail("tables needs system-blocks before it");
    seen.push_back(kind);
  }
  // Checked after the loop, which does nothing on an empty list.
  if (steps.empty())
    list.fail("no steps");
}

}  // namespace

// Returns "?" for a kind missing from kStepNames.
const char* step_name(StepKind kind) {
  for (const StepName& each : kStepNames)
    if (each.kind == kind)
      return each.name;
  return "?";
}

// The first kind in recipe order whose whole ID is a prefix of the drive's wins. With kinds "EC
// D7" and then "EC D7 94", a drive answering "EC D7 94 ..." gets the first. An ID longer than
// `length` never matches.
const FlashKind* Recipe::flash_for(const uint8_t* id, size_t length) const {
  for (const FlashKind& kind : flash) {
    if (kind.id.size() <= length && std::equal(kind.id.begin(), kind.id.end(), id))
      return &kind;
  }
  return nullptr;
}

std::optional<Recipe> parse_recipe(const std::string& text, std::string& error) {
  try {
    const nlohmann::json document = common::json::parse_json_bounded(text, kMaxRecipeDepth);
    const CheckedReader root(document);
    root.expect_keys({"flash", "steps"});
    Recipe recipe;
    for (const CheckedReader& entry : root.at("flash").elements()) {
      entry.expect_object();
      recipe.flash.push_back({hex_bytes(entry.at("id"), std::nullopt, osprey::tool::kFlashIdBytes),
                              geometry_from(entry)});
      // An empty ID would be a prefix of every drive's answer.
      if (recipe.flash.back().id.empty())
        entry.at("id").fail("an empty ID matches every drive");
    }
    const CheckedReader steps = root.at("steps");
    for (const CheckedReader& entry : steps.elements())
      recipe.steps.push_back(step_from(entry));
    // Checked before switched-off sorts are erased, so a sort with "on": false still counts as a
    // duplicate or as out of order.
    check_order(recipe.steps, steps);
    // Sorting switched off is no step at all.
    std::erase_if(recipe.steps,
                  [](const Step& step) { return step.kind == StepKind::sort && !step.sort_on; });
    // The flash list is required only when a flash-id step remains.
    const bool reads_flash =
        std::any_of(recipe.steps.begin(), recipe.steps.end(),
                    [](const Step& s) { return s.kind == StepKind::flash_id; });
    if (reads_flash && recipe.flash.empty())
      root.at("flash").fail("flash-id needs at least one expected flash");
    return recipe;
  } catch (const common::json::JsonError& failure) {
    // The reader's message carries the key's path and the fault.
    error = failure.what();
    return std::nullopt;
  }
}

}  // namespace station
