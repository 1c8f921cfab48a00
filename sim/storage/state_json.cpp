/*
 * Saves a FlashDriveState to a JSON document and loads it back. Large byte areas go either into
 * the document as hex text or into a separate BulkAreas map keyed by dotted path; AreaWriter and
 * AreaReader choose between the two, and on load a bulk entry wins over document text.
 * state_to_json walks each section of the state, with nand_to_json and sorting_to_json handling
 * the flash array and its sorting data. state_from_json applies identity, capacity and geometry to
 * a copy of the config, builds a fresh state from it, then fills that state section by section
 * with checks that throw JsonError. The caller's state is replaced only when every step succeeds.
 */
#include "sim/storage/state_json.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"
#include "sim/storage/flash_test_model.h"

namespace sim::storage {

using common::json::CheckedReader;
using common::json::JsonError;
using common::json::number_key;

namespace {

using nlohmann::json;

// Two lowercase digits per byte, high nibble first: bytes AB 01 give ab01.
std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

// Keys and row numbers are written as 0x-prefixed uppercase hex, so 4096 becomes 0x1000; 24 bytes
// hold the longest 64-bit value with its prefix and terminator.
std::string key(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Builds the dotted area name: an empty path gives the bare name, and path bridge with name spi
// gives bridge.spi, the form kBulkNames lists.
std::string joined(const std::string& path, const char* name) {
  return path.empty() ? std::string(name) : path + "." + name;
}

// Where the large areas go when saving: the bulk file when there is one,
// else hex text in the document.
class AreaWriter {
 public:
  explicit AreaWriter(BulkAreas* bulk) : bulk_(bulk) {}

  // Bulk pieces are keyed by byte offset, chunk index times 4096, the same unit as the hex keys in
  // the document, so chunk 3 lands at 0x3000. Only chunks the store holds are written, so
  // fill-only chunks take no space.
  void store(json& object, const std::string& path, const char* name,
             const SparseStore& store) const {
    if (bulk_ != nullptr) {
      BulkPieces& pieces = (*bulk_)[joined(path, name)];
      for (const auto& [index, bytes] : store.chunks())
        pieces[index * SparseStore::kChunkBytes] = bytes;
      return;
    }
    json chunks = json::object();
    for (const auto& [index, bytes] : store.chunks())
      chunks[key(index * SparseStore::kChunkBytes)] = hex(bytes);
    object[name] = chunks;
  }

  void bytes(json& object, const std::string& path, const char* name,
             std::span<const uint8_t> bytes) const {
    // A fixed-size area goes into the bulk map as one piece at offset 0, which is the shape
    // AreaReader::any_size insists on.
    if (bulk_ != nullptr)
      (*bulk_)[joined(path, name)][0] = std::vector<uint8_t>(bytes.begin(), bytes.end());
    else
      object[name] = hex(bytes);
  }

 private:
  BulkAreas* bulk_;
};

// Reads the large areas back from either place, checked for size and range.
class AreaReader {
 public:
  explicit AreaReader(const BulkAreas* bulk) : bulk_(bulk) {}

  // A bulk entry for the path wins over the document's text; with neither present the store is
  // left as it was built. When either is found the store is cleared first, so only the saved
  // chunks remain.
  void store(const CheckedReader& object, const char* name, SparseStore& store) const {
    const std::string path = joined(object.path(), name);
    if (const BulkPieces* pieces = from_bulk(path)) {
      store.clear();
      for (const auto& [offset, bytes] : *pieces)
        put(store, offset, bytes, path + " (bulk data)");
      return;
    }
    if (auto chunks = object.find(name)) {
      store.clear();
      for (const auto& [offset_text, text] : chunks->members())
        put(store, number_key(offset_text, path, UINT64_MAX), text.hex(std::nullopt), text.path());
    }
  }

  // An area of a fixed size.
  template <typename Bytes>
  void fixed(const CheckedReader& object, const char* name, Bytes& area) const {
    bool present = false;
    // Passing the area's size as both bounds means a present area must match it exactly; an absent
    // one leaves the area unchanged.
    const std::vector<uint8_t> bytes = any_size(object, name, area.size(), area.size(), &present);
    if (present)
      std::copy(bytes.begin(), bytes.end(), area.begin());
  }

  // An area of any size up to `max`; nothing when absent.
  std::vector<uint8_t> any_size(const CheckedReader& object, const char* name, size_t min,
                                size_t max, bool* present = nullptr) const {
    const std::string path = joined(object.path(), name);
    std::vector<uint8_t> bytes;
    bool found = false;
    if (const BulkPieces* pieces = from_bulk(path)) {
      // A bulk area read this way must be exactly one piece at offset 0, as AreaWriter::bytes
      // saves it.
      if (pieces->size() != 1 || pieces->begin()->first != 0)
        throw JsonError(path + " (bulk data): expected one piece at offset 0");
      bytes = pieces->begin()->second;
      found = true;
    } else if (auto text = object.find(name)) {
      bytes = text->hex(std::nullopt, max);
      found = true;
    }
    // The size check applies only to data that was found: with min 0 and max 256, a 300-byte value
    // fails with expected 0 to 256 bytes, got 300. An absent area returns an empty vector.
    if (found && (bytes.size() < min || bytes.size() > max))
      throw JsonError(
          path + ": expected " +
          (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
          " bytes, got " + std::to_string(bytes.size()));
    if (present != nullptr)
      *present = found;
    return bytes;
  }

  // Returns null when there is no bulk map or the map lacks the path; nand_from also uses this for
  // the page areas.
  const BulkPieces* from_bulk(const std::string& path) const {
    if (bulk_ == nullptr)
      return nullptr;
    const auto found = bulk_->find(path);
    return found == bulk_->end() ? nullptr : &found->second;
  }

 private:
  static void put(SparseStore& store, uint64_t offset, const std::vector<uint8_t>& bytes,
                  const std::string& where) {
    // contains compares the length against the room left after the offset, so a huge offset cannot
    // wrap: in an 8192-byte store, 512 bytes at 0x1F00 would end at 8448 and are refused.
    if (!store.contains(offset, bytes.size()))
      throw JsonError(where + ": " + key(offset) + " lies outside its area of " +
                      std::to_string(store.size()) + " bytes");
    store.write(offset, bytes);
  }

  const BulkAreas* bulk_;
};

// Areas a bulk file may hold; anything else in it is refused.
constexpr const char* kBulkNames[] = {"disk",
                                      "code_memory",
                                      "data_memory",
                                      "registers",
                                      "lun_data",
                                      "bridge.config_page",
                                      "bridge.firmware",
                                      "bridge.partition",
                                      "bridge.spi",
                                      "control.isp",
                                      "nand.pages.data",
                                      "nand.pages.spare",
                                      "nand.pages.scrambled",
                                      "flash_test.main_fifo"};

// Runs before anything is read, so a bulk map with an unknown area name fails the whole load.
// lun_config and device_id are not in the list, so those two can only come from the document as
// hex.
void check_bulk_names(const BulkAreas& bulk) {
  for (const auto& [name, pieces] : bulk) {
    if (std::find(std::begin(kBulkNames), std::end(kBulkNames), name) == std::end(kBulkNames))
      throw JsonError("bulk data: unknown area \"" + name + "\"");
  }
}

json pairs_to_json(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
  json list = json::array();
  for (const auto& [block, value] : pairs) {
    // Each pair is saved as a two-element array [block, value], which pairs_from reads back.
    list.push_back({block, value});
  }
  return list;
}

std::vector<std::pair<uint16_t, uint16_t>> pairs_from(const CheckedReader& list) {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (const CheckedReader& pair : list.elements()) {
    const auto items = pair.elements();
    if (items.size() != 2)
      pair.fail("expected a pair [block, value]");
    // Both members are parsed as 16-bit numbers, matching the pair type.
    pairs.emplace_back(items[0].number<uint16_t>(), items[1].number<uint16_t>());
  }
  return pairs;
}

constexpr const char* kMarkNames[] = {"none", "first", "last", "both"};

// One of two words; the first is false, the second true.
bool either(const CheckedReader& value, const char* no, const char* yes) {
  // Returns true only for the second word; any text other than the two words fails.
  const std::string text = value.string(16);
  if (text != no && text != yes)
    value.fail("expected " + std::string(no) + " or " + yes);
  return text == yes;
}

// {"block": row, "page": "first" | "last", "scrambler": "on" | "off" (both
// when absent), "status": byte}
void status_override_from(const CheckedReader& entry, NandArray& array) {
  entry.expect_keys({"block", "page", "scrambler", "status"});
  const CheckedReader block = entry.at("block");
  const auto row = block.number<uint32_t>();
  // The row must decode to a place inside the flash before any override is stored.
  if (!array.valid(array.decode(row)))
    block.fail(key(row) + " lies outside the flash");
  const bool last_page = either(entry.at("page"), "first", "last");
  const auto status = entry.at("status").number<uint8_t>();
  const auto scrambler = entry.find("scrambler");
  // Without a scrambler key the same status is set for both scrambler states, so one entry yields
  // two overrides; with the key, only the matching state is set.
  for (const bool on : {false, true}) {
    if (!scrambler || either(*scrambler, "off", "on") == on)
      array.set_status_override({row, last_page, on}, status);
  }
}

BadMark mark_from(const CheckedReader& value) {
  const std::string text = value.string();
  // A mark's numeric value is its index in kMarkNames, the same index nand_to_json writes; the
  // loop starts at kMarkFirstPage, so none is not accepted here.
  for (uint8_t m = kMarkFirstPage; m <= kMarkBoth; ++m) {
    if (text == kMarkNames[m])
      return static_cast<BadMark>(m);
  }
  value.fail("factory mark \"" + text + "\" is not first, last or both");
}

json nand_to_json(const NandArray& nand, BulkAreas* bulk) {
  const NandGeometry& g = nand.geometry();
  json out;
  out["geometry"] = {{"ce_count", g.ce_count},
                     {"ch_count", g.ch_count},
                     {"blocks_per_chip", g.blocks_per_chip},
                     {"pages_per_block", g.pages_per_block},
                     {"sectors_per_page", g.sectors_per_page},
                     {"spare_bytes", g.spare_bytes}};
  const NandTiming& t = nand.timing();
  out["timing"] = {{"erase_us", t.erase_us}, {"program_us", t.program_us}, {"read_us", t.read_us}};
  out["busy_us"] = nand.busy_us();
  json ids = json::object();
  // Flash ids are saved keyed by chip key, with each id as hex.
  for (const auto& [chip, id] : nand.flash_ids()) {
    ids[key(chip)] = hex(id);
  }
  out["flash_ids"] = ids;
  out["bad_blocks"] = json::array();
  for (uint32_t row : nand.bad_blocks()) {
    out["bad_blocks"].push_back(key(row));
  }
  json factory = json::object();
  for (const auto& [row, mark] : nand.factory_marks()) {
    factory[key(row)] = kMarkNames[mark];
  }
  out["factory_bad"] = factory;
  out["absent_ranges"] = nand.absent_ranges();
  out["system_blocks"] = json::array();
  for (uint32_t row : nand.system_blocks()) {
    out["system_blocks"].push_back(key(row));
  }
  json errors = json::object();
  for (const auto& [row, count] : nand.error_counts()) {
    errors[key(row)] = count;
  }
  out["error_counts"] = errors;
  json page_errors = json::object();
  for (const auto& [row, count] : nand.page_errors()) {
    page_errors[key(row)] = count;
  }
  out["page_errors"] = page_errors;
  out["status_overrides"] = json::array();
  for (const auto& [report, status] : nand.status_overrides()) {
    out["status_overrides"].push_back({{"block", key(report.block_row)},
                                       {"page", report.last_page ? "last" : "first"},
                                       {"scrambler", report.scrambler_on ? "on" : "off"},
                                       {"status", status}});
  }
  json counts = json::object();
  for (const auto& [row, c] : nand.all_counts()) {
    // Counts are saved as [erases, programs], the order nand_from reads them back.
    counts[key(row)] = {c.erases, c.programs};
  }
  out["counts"] = counts;
  // With a bulk map the pages go into three areas keyed by row, and no pages object is written
  // into the document.
  if (bulk != nullptr) {
    BulkPieces& data = (*bulk)["nand.pages.data"];
    BulkPieces& spare = (*bulk)["nand.pages.spare"];
    BulkPieces& scrambled = (*bulk)["nand.pages.scrambled"];
    for (const auto& [row, page] : nand.pages()) {
      data[row] = page.data;
      spare[row] = page.spare;
      // The scrambled flag is a single byte, 1 or 0; on load anything other than exactly one zero
      // byte counts as scrambled.
      scrambled[row] = {static_cast<uint8_t>(page.scrambled ? 1 : 0)};
    }
    return out;
  }
  json pages = json::object();
  for (const auto& [row, page] : nand.pages()) {
    pages[key(row)] = {
        {"data", hex(page.data)}, {"spare", hex(page.spare)}, {"scrambled", page.scrambled}};
  }
  out["pages"] = pages;
  return out;
}

// Starts from the given geometry and changes only the fields present, each within its range.
NandGeometry geometry_from(const CheckedReader& nand, NandGeometry g) {
  if (auto j = nand.find("geometry")) {
    j->optional("ce_count", g.ce_count, 1, 16);
    j->optional("ch_count", g.ch_count, 1, 16);
    j->optional("blocks_per_chip", g.blocks_per_chip, 1, 1u << 16);
    j->optional("pages_per_block", g.pages_per_block, 1, 4096);
    j->optional("sectors_per_page", g.sectors_per_page, 1, 64);
    j->optional("spare_bytes", g.spare_bytes, 0, 4096);
    // A row address holds a chip's page number in 24 bits.
    if (uint64_t{g.blocks_per_chip} * g.pages_per_block > (1u << 24))
      j->fail("blocks_per_chip x pages_per_block exceeds the 24-bit page address");
  }
  return g;
}

// Fills an array already built with the final geometry, so every row check below decodes against
// that geometry.
void nand_from(const CheckedReader& nand, const AreaReader& areas, NandArray& array) {
  if (auto ids = nand.find("flash_ids")) {
    for (const auto& [chip_select, text] : ids->members()) {
      NandArray::FlashId id{};
      const std::vector<uint8_t> bytes = text.hex(id.size());
      std::copy(bytes.begin(), bytes.end(), id.begin());
      const uint64_t select = number_key(chip_select, ids->path(), UINT32_MAX);
      // Keys up to 0xFF are taken as they are; larger keys must have their low 24 bits clear, so
      // 0x03000000 passes and 0x0100 fails.
      if (select > 0xFF && (select & 0x00FFFFFF) != 0)
        text.fail("key " + chip_select + " is not a chip select");
      array.set_flash_id(
          NandArray::chip_key(static_cast<uint8_t>(select), static_cast<uint32_t>(select)), id);
    }
  }
  // Timing starts from the array's current values, so a partial timing object changes only the
  // fields it names.
  if (auto j = nand.find("timing")) {
    NandTiming t = array.timing();
    j->optional("erase_us", t.erase_us);
    j->optional("program_us", t.program_us);
    j->optional("read_us", t.read_us);
    array.set_timing(t);
  }
  if (auto busy = nand.find("busy_us"))
    array.set_busy_us(busy->number<uint64_t>());
  if (auto list = nand.find("absent_ranges")) {
    std::vector<NandArray::BlockRange> ranges;
    for (const CheckedReader& range : list->elements()) {
      const auto ends = range.elements();
      if (ends.size() != 2)
        range.fail("expected a pair [first, last]");
      const auto first = ends[0].number<uint32_t>();
      const auto last = ends[1].number<uint32_t>();
      // Ranges are block numbers within one chip: with 1024 blocks per chip, [1000, 1023] passes
      // and [1000, 1024] fails.
      if (first > last || last >= array.geometry().blocks_per_chip)
        range.fail("[" + std::to_string(first) + ", " + std::to_string(last) +
                   "] is not inside a chip");
      ranges.emplace_back(first, last);
    }
    array.set_absent_ranges(std::move(ranges));
  }
  if (auto marks = nand.find("factory_bad")) {
    for (const auto& [row_text, mark] : marks->members()) {
      const auto row = static_cast<uint32_t>(number_key(row_text, marks->path(), UINT32_MAX));
      // A row outside the flash makes set_factory_mark return something other than kOk, which is
      // turned into an error naming the row.
      if (array.set_factory_mark(row, mark_from(mark)) != NandResult::kOk)
        mark.fail(key(row) + " lies outside the flash");
    }
  }
  if (auto errors = nand.find("page_errors")) {
    for (const auto& [row_text, count] : errors->members()) {
      const auto row = static_cast<uint32_t>(number_key(row_text, errors->path(), UINT32_MAX));
      if (!array.valid(array.decode(row)))
        count.fail(key(row) + " lies outside the flash");
      // Each count must lie between 0 and kMaxPageErrors.
      array.set_page_errors(row, count.number<uint16_t>(0, NandArray::kMaxPageErrors));
    }
  }
  if (auto counts = nand.find("counts")) {
    for (const auto& [row_text, pair] : counts->members()) {
      const auto row = static_cast<uint32_t>(number_key(row_text, counts->path(), UINT32_MAX));
      const auto values = pair.elements();
      if (values.size() != 2)
        pair.fail("expected a pair [erases, programs]");
      if (!array.valid(array.decode(row)))
        pair.fail(key(row) + " lies outside the flash");
      // The first value is taken as erases, the second as programs.
      array.set_counts(row, {values[0].number<uint32_t>(), values[1].number<uint32_t>()});
    }
  }
  // Keeps each row with the element it came from, so an error for a bad row points at that
  // element.
  const auto rows = [&](const char* name) {
    std::vector<std::pair<uint32_t, CheckedReader>> list;
    for (const CheckedReader& row : nand.array_or_empty(name))
      list.emplace_back(row.number<uint32_t>(), row);
    return list;
  };
  for (const auto& [row, where] : rows("bad_blocks")) {
    // mark_bad both stores the mark and, through its result, rejects rows outside the flash.
    if (array.mark_bad(row) != NandResult::kOk)
      where.fail(key(row) + " lies outside the flash");
  }
  for (const auto& [row, where] : rows("system_blocks")) {
    if (!array.valid(array.decode(row)))
      where.fail(key(row) + " lies outside the flash");
    array.set_system(row, true);
  }
  for (const CheckedReader& entry : nand.array_or_empty("status_overrides"))
    status_override_from(entry, array);
  if (auto errors = nand.find("error_counts")) {
    for (const auto& [row_text, count] : errors->members()) {
      const auto row = static_cast<uint32_t>(number_key(row_text, errors->path(), UINT32_MAX));
      if (!array.valid(array.decode(row)))
        count.fail(key(row) + " lies outside the flash");
      array.set_error_count(row, count.number<uint8_t>());
    }
  }
  const NandGeometry& g = array.geometry();
  // Shared by both page sources: a row must lie in the flash, and data and spare may be shorter
  // than the geometry's sizes but not longer.
  const auto set_page = [&](uint32_t row, std::vector<uint8_t> data, std::vector<uint8_t> spare,
                            bool scrambled, const std::string& where) {
    if (!array.valid(array.decode(row)))
      throw JsonError(where + ": page " + key(row) + " lies outside the flash");
    if (data.size() > g.page_bytes() || spare.size() > g.spare_bytes)
      throw JsonError(where + ": page " + key(row) + " is larger than the geometry's");
    array.set_page(row, {std::move(data), std::move(spare), scrambled});
  };
  const std::string bulk_path = joined(nand.path(), "pages");
  const BulkPieces* data = areas.from_bulk(bulk_path + ".data");
  const BulkPieces* spare = areas.from_bulk(bulk_path + ".spare");
  const BulkPieces* scrambled = areas.from_bulk(bulk_path + ".scrambled");
  // Bulk pages are used when either data or spare is present, and then the document's pages object
  // is not read at all.
  if (data != nullptr || spare != nullptr) {
    const BulkPieces none;
    const BulkPieces& data_pieces = data ? *data : none;
    const BulkPieces& spare_pieces = spare ? *spare : none;
    for (const auto& [row, bytes] : data_pieces) {
      // Rows are bulk offsets, so anything above 32 bits is refused, as is a data page with no
      // spare entry.
      if (row > UINT32_MAX || !spare_pieces.count(row))
        throw JsonError(bulk_path + " (bulk data): page " + key(row) + " has no spare bytes");
      // A page without a scrambled entry counts as scrambled, the same default a document page
      // gets without the key.
      bool page_scrambled = true;
      if (scrambled != nullptr && scrambled->count(row))
        page_scrambled = scrambled->at(row) != std::vector<uint8_t>{0};
      set_page(static_cast<uint32_t>(row), bytes, spare_pieces.at(row), page_scrambled, bulk_path);
    }
    // Every data row was matched to a spare row above, so equal counts mean no spare row is left
    // over; spare pieces with no data at all fail here too.
    if (spare_pieces.size() != data_pieces.size())
      throw JsonError(bulk_path + " (bulk data): spare bytes without their page");
    return;
  }
  if (auto pages = nand.find("pages")) {
    for (const auto& [row_text, page] : pages->members()) {
      const auto row = static_cast<uint32_t>(number_key(row_text, pages->path(), UINT32_MAX));
      bool page_scrambled = true;
      page.optional("scrambled", page_scrambled);
      set_page(row, page.at("data").hex(std::nullopt), page.at("spare").hex(std::nullopt),
               page_scrambled, page.path());
    }
  }
}

// A mode's name is looked up by its ProgramMode value on save and turned back into that value by
// its index on load, so this order has to follow the enum.
constexpr const char* kModeNames[] = {"slc", "mlc", "tlc"};

json sorting_to_json(const FlashTestState& t) {
  const SortingSettings& c = t.sorting;
  json out = {
      {"planes", c.planes}, {"dies", c.dies}, {"slc_ecc", c.slc_ecc}, {"tlc_ecc", c.tlc_ecc}};
  json tlc = json::object();
  for (const auto& [row, count] : t.tlc_error_counts) {
    tlc[key(row)] = count;
  }
  out["tlc_error_counts"] = tlc;
  // The three row sets are saved as lists of hex row keys and read back into the same sets.
  for (const auto& [name, rows] :
       {std::pair{"unmarkable", &t.unmarkable}, std::pair{"scrambled_marks", &t.scrambled_marks},
        std::pair{"ecc_read_fails", &t.ecc_read_fails}}) {
    out[name] = json::array();
    for (uint32_t row : *rows) {
      out[name].push_back(key(row));
    }
  }
  json modes = json::object();
  for (const auto& [row, mode] : t.modes) {
    modes[key(row)] = kModeNames[static_cast<size_t>(mode)];
  }
  out["modes"] = modes;
  return out;
}

void sorting_from(const CheckedReader& j, const NandArray& array, FlashTestState& t) {
  SortingSettings& c = t.sorting;
  j.optional("planes", c.planes, 1, 4);
  j.optional("dies", c.dies, 1, 2);
  j.optional("slc_ecc", c.slc_ecc);
  j.optional("tlc_ecc", c.tlc_ecc);
  // Each row is checked against the flash and then passed through block_row_of before it is used
  // as a key or set member.
  const auto block_row = [&](uint64_t row, const CheckedReader& where) {
    if (!array.valid(array.decode(static_cast<uint32_t>(row))))
      where.fail(key(row) + " lies outside the flash");
    return block_row_of(array, static_cast<uint32_t>(row));
  };
  if (auto counts = j.find("tlc_error_counts")) {
    for (const auto& [row_text, count] : counts->members()) {
      t.tlc_error_counts[block_row(number_key(row_text, counts->path(), UINT32_MAX), count)] =
          count.number<uint8_t>();
    }
  }
  for (const auto& [name, rows] :
       {std::pair{"unmarkable", &t.unmarkable}, std::pair{"scrambled_marks", &t.scrambled_marks},
        std::pair{"ecc_read_fails", &t.ecc_read_fails}}) {
    for (const CheckedReader& row : j.array_or_empty(name))
      rows->insert(block_row(row.number<uint32_t>(), row));
  }
  if (auto modes = j.find("modes")) {
    for (const auto& [row_text, name] : modes->members()) {
      const std::string text = name.string();
      const auto found = std::find(std::begin(kModeNames), std::end(kModeNames), text);
      if (found == std::end(kModeNames))
        name.fail("expected slc, mlc or tlc");
      t.modes[block_row(number_key(row_text, modes->path(), UINT32_MAX), name)] =
          static_cast<ProgramMode>(found - std::begin(kModeNames));
    }
  }
}
}  // namespace

// Works section by section; large areas go through AreaWriter, so with a bulk map they are kept
// out of the document.
json state_to_json(const FlashDriveState& s, BulkAreas* bulk) {
  const AreaWriter areas(bulk);
  json out;
  out["identity"] = {{"vendor", s.identity.vendor},
                     {"product", s.identity.product},
                     {"revision", s.identity.revision},
                     {"vendor_tag", s.identity.vendor_tag},
                     {"serial", s.identity.serial}};
  out["capacity_blocks"] = s.capacity_blocks();
  out["medium_loaded"] = s.medium_loaded;
  areas.store(out, "", "disk", s.disk);
  areas.store(out, "", "code_memory", s.code_memory);
  areas.store(out, "", "data_memory", s.data_memory);
  areas.store(out, "", "registers", s.registers);
  // These two are written as hex text in the document even when a bulk map is given.
  out["lun_config"] = hex(s.lun_config);
  out["device_id"] = hex(s.device_id);
  areas.store(out, "", "lun_data", s.lun_data);
  out["lun"] = {{"type", s.lun.type},
                {"number", s.lun.number},
                {"id", hex(s.lun.id)},
                {"log_index", s.lun.log_index},
                {"hid_index", hex(s.lun.hid_index)},
                {"write_protect", s.lun.write_protect}};
  out["security"] = {{"password", hex(s.security.password)},
                     {"fw_key", s.security.fw_key},
                     {"unlocked", s.security.unlocked}};
  const BridgeState& b = s.bridge;
  json bridge = {{"power_info", hex(b.power_info)},
                 {"button", b.button},
                 {"bist", b.bist},
                 {"connect", b.connect},
                 {"suspend", b.suspend},
                 {"timer", b.timer},
                 {"led", b.led}};
  areas.bytes(bridge, "bridge", "config_page", b.config_page);
  areas.bytes(bridge, "bridge", "firmware", b.firmware);
  areas.bytes(bridge, "bridge", "partition", b.partition);
  areas.store(bridge, "bridge", "spi", b.spi);
  out["bridge"] = bridge;
  const ControlState& c = s.control;
  json control = {{"sys_ready", c.sys_ready},
                  {"sys_address", hex(c.sys_address)},
                  {"flash_method", hex(c.flash_method)},
                  {"isp_segments_ended", c.isp_segments_ended},
                  {"cpu_resets", c.cpu_resets},
                  {"cache_clears", c.cache_clears},
                  {"not_ready_after_reset", c.not_ready_after_reset}};
  areas.store(control, "control", "isp", c.isp);
  out["control"] = control;
  out["nand"] = nand_to_json(s.nand, bulk);
  // The sorting data is nested under nand and read back from that same place.
  out["nand"]["sorting"] = sorting_to_json(s.flash_test);
  const FlashTestState& t = s.flash_test;
  json flash_test = {{"mlc_blocks", pairs_to_json(t.mlc_blocks)},
                     {"tlc_copies", pairs_to_json(t.tlc_copies)},
                     {"slc_block_sets", t.slc_block_sets},
                     {"tlc_test_mode", t.tlc_test_mode}};
  areas.bytes(flash_test, "flash_test", "main_fifo", t.main_fifo);
  out["flash_test"] = flash_test;
  // A store with no chunks, or a page area with no pages, leaves an empty entry; dropping it means
  // a load finds no entry and keeps that store as FlashDriveState built it.
  if (bulk != nullptr)
    std::erase_if(*bulk, [](const auto& area) { return area.second.empty(); });
  return out;
}

bool state_from_json(const json& document, const FlashDriveConfig& config, FlashDriveState& state,
                     std::string* error, const BulkAreas* bulk) {
  try {
    if (bulk != nullptr)
      check_bulk_names(*bulk);
    const AreaReader areas(bulk);
    const CheckedReader root(document);
    root.expect_object();
    // Identity, capacity and geometry are applied to a copy of the config first, because
    // FlashDriveState is built from them.
    FlashDriveConfig base = config;
    if (auto id = root.find("identity")) {
      id->optional("vendor", base.identity.vendor, 8);
      id->optional("product", base.identity.product, 16);
      id->optional("revision", base.identity.revision, 4);
      id->optional("vendor_tag", base.identity.vendor_tag, 4);
      id->optional("serial", base.identity.serial, 255);
    }
    // Up to 2 TiB of 512-byte blocks: the 32-bit block addresses' reach.
    root.optional("capacity_blocks", base.capacity_blocks, uint64_t{1}, uint64_t{1} << 32);
    base.nand = geometry_from(root.section("nand"), base.nand);

    // All loading goes into this fresh state, so a failure part way through leaves the caller's
    // state as it was.
    FlashDriveState s(base);
    root.optional("medium_loaded", s.medium_loaded);
    areas.store(root, "disk", s.disk);
    areas.store(root, "code_memory", s.code_memory);
    areas.store(root, "data_memory", s.data_memory);
    areas.store(root, "registers", s.registers);
    areas.fixed(root, "lun_config", s.lun_config);
    areas.fixed(root, "device_id", s.device_id);
    areas.store(root, "lun_data", s.lun_data);
    if (auto j = root.find("lun")) {
      j->optional("type", s.lun.type);
      j->optional("number", s.lun.number);
      areas.fixed(*j, "id", s.lun.id);
      j->optional("log_index", s.lun.log_index);
      areas.fixed(*j, "hid_index", s.lun.hid_index);
      j->optional("write_protect", s.lun.write_protect);
    }
    if (auto j = root.find("security")) {
      bool present = false;
      // A present password of 0 to 256 bytes replaces the configured one; an absent one keeps it.
      auto password = areas.any_size(*j, "password", 0, 256, &present);
      if (present)
        s.security.password = std::move(password);
      j->optional("fw_key", s.security.fw_key);
      j->optional("unlocked", s.security.unlocked);
    }
    {
      const CheckedReader j = root.section("bridge");
      BridgeState& b = s.bridge;
      areas.fixed(j, "power_info", b.power_info);
      areas.fixed(j, "config_page", b.config_page);
      areas.fixed(j, "firmware", b.firmware);
      areas.fixed(j, "partition", b.partition);
      areas.store(j, "spi", b.spi);
      j.optional("button", b.button);
      j.optional("bist", b.bist);
      j.optional("connect", b.connect);
      j.optional("suspend", b.suspend);
      j.optional("timer", b.timer);
      j.optional("led", b.led);
    }
    {
      const CheckedReader j = root.section("control");
      ControlState& c = s.control;
      j.optional("sys_ready", c.sys_ready);
      areas.fixed(j, "sys_address", c.sys_address);
      areas.fixed(j, "flash_method", c.flash_method);
      areas.store(j, "isp", c.isp);
      j.optional("isp_segments_ended", c.isp_segments_ended);
      j.optional("cpu_resets", c.cpu_resets);
      j.optional("cache_clears", c.cache_clears);
      j.optional("not_ready_after_reset", c.not_ready_after_reset);
    }
    nand_from(root.section("nand"), areas, s.nand);
    // Sorting rows are checked against s.nand, so this step follows nand_from.
    sorting_from(root.section("nand").section("sorting"), s.nand, s.flash_test);
    if (auto words = root.find("word_pages")) {
      // Older state files kept word access pages apart from the flash.
      for (const auto& [block, text] : words->members()) {
        // Each key becomes the block field of a NandRow with its other fields 0; places outside
        // the flash are skipped without an error, and valid ones are programmed with no spare
        // bytes.
        const NandRow place{0, 0,
                            static_cast<uint32_t>(number_key(block, words->path(), UINT16_MAX)), 0};
        const std::vector<uint8_t> bytes = text.hex(std::nullopt, 65536);
        if (s.nand.valid(place))
          s.nand.program(s.nand.encode(place), bytes, {});
      }
    }
    {
      const CheckedReader j = root.section("flash_test");
      FlashTestState& t = s.flash_test;
      bool present = false;
      // The main FIFO may hold up to 1 MiB and replaces the configured one only when present.
      auto fifo = areas.any_size(j, "main_fifo", 0, 1 << 20, &present);
      if (present)
        t.main_fifo = std::move(fifo);
      if (auto list = j.find("mlc_blocks"))
        t.mlc_blocks = pairs_from(*list);
      if (auto list = j.find("tlc_copies"))
        t.tlc_copies = pairs_from(*list);
      j.optional("slc_block_sets", t.slc_block_sets);
      j.optional("tlc_test_mode", t.tlc_test_mode);
    }
    root.refuse_unread_keys();
    state = std::move(s);
    return true;
  } catch (const std::exception& e) {
    // Any exception, JsonError or otherwise, ends the load with false; the message is copied only
    // when error is non-null.
    if (error != nullptr) {
      *error = e.what();
    }
    return false;
  }
}

}  // namespace sim::storage
