// The reader's limits on what it is given: nesting depth, keys given twice,
// and keys no reader asked for, named with the key they resemble.

#include "common/json/checked_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using nlohmann::json;

// Runs the callback and returns the text of the JsonError it throws, or "accepted" if it returns
// normally; any other exception passes through.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const common::json::JsonError& error) {
    return error.what();
  }
  return "accepted";
}

std::string parse_error(const std::string& text) {
  // Checks only the bounded parse, with no reader over the result.
  return error_of([&] { common::json::parse_json_bounded(text); });
}

// `depth` arrays, one inside the other, around `inner`.
std::string nested(int depth, const std::string& inner = "") {
  // For example, nested(2, "1") gives [[1]].
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(CheckedReader, NestingUpToTheLimitParsesAndStringsDoNotCount) {
  const std::string refused = "nested deeper than 64 levels";
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  // The limit is the 64 levels the refusal text names. An object inside kMaxDepth arrays is one
  // level too many. Brackets inside a string count for nothing, but an escaped backslash ends the
  // string, so the brackets after it count again.
  const Case cases[] = {
      {"at the limit", nested(common::json::kMaxDepth), true},
      {"one past it", nested(common::json::kMaxDepth + 1), false},
      {"objects one past it", nested(common::json::kMaxDepth, R"({"a": 1})"), false},
      {"brackets after an escaped quote inside a string",
       nested(common::json::kMaxDepth, R"("\"[{[{")"), true},
      {"a bracket after an escaped backslash ends the string",
       nested(common::json::kMaxDepth - 1, R"("\\", [])"), true},
      {"one level more after an escaped backslash", nested(common::json::kMaxDepth, R"("\\", [])"),
       false},
  };
  for (const Case& c : cases) {
    const std::string error = parse_error(c.text);
    if (c.parses)
      EXPECT_EQ(error, "accepted") << c.what;
    else
      EXPECT_NE(error.find(refused), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CheckedReader, KeysGivenTwiceAreRefusedByTheirPath) {
  // A duplicate is named by its path from the root: object keys are joined by dots, and array
  // positions in brackets count from zero.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a": 1, "a": 1})", "duplicate key a"},
      {R"({"a": {"b": {"c": 1, "c": 2}}})", "duplicate key a.b.c"},
      {R"({"a": [[1, 2], {"k": 1}, {"k": 1, "x": 0, "k": 2}]})", "duplicate key a[2].k"},
      {R"([{"k": 1}, [[], {"k": 1}], {"k": [{"k": 1, "k": 1}]}])", "duplicate key [2].k[0].k"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(parse_error(text), message) << text;
  // The same key in different objects is no duplicate.
  EXPECT_EQ(parse_error(R"({"a": {"k": 1}, "b": {"k": 1}, "c": [{"k": 1}, {"k": 1}]})"),
            "accepted");
}

// Reads a small document the way the simulation's readers do.
void read_drive(const json& document) {
  // Makes the reads the simulation's readers make: a nand section, an optional geometry with
  // blocks_per_chip in 1..4096 and a default of 1024, and every factory_bad member checked against
  // that block count. It also reads the kind of each fault and takes settings whole.
  const common::json::CheckedReader root(document);
  const common::json::CheckedReader nand = root.section("nand");
  uint32_t blocks = 1024;
  if (auto geometry = nand.find("geometry"))
    geometry->optional("blocks_per_chip", blocks, 1, 4096);
  for (const auto& [row, mark] : nand.section("factory_bad").members()) {
    if (mark.number<uint32_t>() >= blocks)
      mark.fail("outside the flash");
  }
  for (const common::json::CheckedReader& fault : root.array_or_empty("faults"))
    fault.at("kind").string();
  if (auto settings = root.find("settings"))
    settings->raw();  // read by someone else
  // Runs after every read above, so any key not touched by them is reported.
  root.refuse_unread_keys();
}

TEST(CheckedReader, KeysNobodyReadAreRefusedWithTheKeyTheyResemble) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"nand": {"geomtery": {}}})", "unknown key nand.geomtery; did you mean nand.geometry?"},
      {R"({"nand": {"geometry": {"blocks_per_chp": 8}}})",
       "unknown key nand.geometry.blocks_per_chp; did you mean nand.geometry.blocks_per_chip?"},
      {R"({"faults": [{"kind": "x"}, {"kind": "y", "knid": "z"}]})",
       "unknown key faults[1].knid; did you mean faults[1].kind?"},
      {R"({"nand": {}, "colour": 1})", "unknown key colour (known here: faults, nand, settings)"},
      {R"({"faults": [{"kind": "x", "count": 1}]})",
       "unknown key faults[0].count (known here: kind)"},
      // A misspelling explains the failure it causes further on.
      {R"({"nand": {"geomtery": {"blocks_per_chip": 4096}, "factory_bad": {"0x10": 2000}}})",
       "unknown key nand.geomtery; did you mean nand.geometry? (read without it: "
       "nand.factory_bad.0x10: outside the flash)"},
  };
  // In the last case, the blocks_per_chip under the misspelled key is never read, so the default
  // 1024 applies and 2000 fails. The unknown-key message then carries that failure in parentheses.
  for (const auto& one : cases)
    EXPECT_EQ(error_of([&] { read_drive(json::parse(one.first)); }), one.second) << one.first;
  // Members listed and nodes taken whole count as read.
  EXPECT_EQ(error_of([&] {
              // The factory_bad value 1 is below the default 1024 blocks, and settings with any
              // content passes because raw() counts the whole node as read.
              read_drive(json::parse(
                  R"({"nand": {"factory_bad": {"0x10": 1}}, "settings": {"any": {"thing": 1}}})"));
            }),
            "accepted");
  // A failure with no misspelling near it keeps its own words.
  EXPECT_EQ(
      error_of([&] { read_drive(json::parse(R"({"nand": {"factory_bad": {"0x10": 2000}}})")); }),
      "nand.factory_bad.0x10: outside the flash");
}

TEST(CheckedReader, ExpectKeysNamesTheKeyItResembles) {
  const json document = json::parse(R"({"steps": [{"step": "scan", "confg": 1}]})");
  const common::json::CheckedReader root(document);
  EXPECT_EQ(error_of([&] {
              // Checks one array element against a fixed list of allowed keys and names the
              // nearest allowed key in the error.
              root.at("steps").elements()[0].expect_keys({"step", "config"});
            }),
            "unknown key steps[0].confg; did you mean steps[0].config?");
}

}  // namespace
