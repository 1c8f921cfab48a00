#include "sim/storage/state_json.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace sim::storage {
namespace {

using nlohmann::json;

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

std::vector<uint8_t> unhex(const std::string& text) {
  if (text.size() % 2 != 0) {
    throw std::invalid_argument("hex text of odd length");
  }
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t used = 0;
    const std::string pair = text.substr(2 * i, 2);
    const unsigned long value = std::stoul(pair, &used, 16);
    if (used != 2) {
      throw std::invalid_argument("bad hex digits '" + pair + "'");
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  return bytes;
}

std::string key(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

uint64_t unkey(const std::string& text) {
  size_t used = 0;
  const uint64_t value = std::stoull(text, &used, 0);
  if (used != text.size()) {
    throw std::invalid_argument("bad number '" + text + "'");
  }
  return value;
}

// A sparse store as byte offset -> hex of one chunk.
json store_to_json(const SparseStore& store) {
  json chunks = json::object();
  for (const auto& [index, bytes] : store.chunks()) {
    chunks[key(index * SparseStore::kChunkBytes)] = hex(bytes);
  }
  return chunks;
}

void store_from_json(const json& chunks, SparseStore& store) {
  store.clear();
  for (const auto& [offset_text, text] : chunks.items()) {
    const uint64_t offset = unkey(offset_text);
    const std::vector<uint8_t> bytes = unhex(text.get<std::string>());
    if (!store.contains(offset, bytes.size())) {
      throw std::out_of_range("chunk at " + offset_text + " lies outside its area");
    }
    store.write(offset, bytes);
  }
}

template <typename Bytes>
void fixed_from_json(const json& text, Bytes& area) {
  const std::vector<uint8_t> bytes = unhex(text.get<std::string>());
  if (bytes.size() != area.size()) {
    throw std::length_error("expected " + std::to_string(area.size()) + " bytes, got " +
                            std::to_string(bytes.size()));
  }
  std::copy(bytes.begin(), bytes.end(), area.begin());
}

// Reads `name` from `object` into `target` when present.
template <typename T>
void optional_value(const json& object, const char* name, T& target) {
  if (object.contains(name)) {
    object.at(name).get_to(target);
  }
}

template <typename Bytes>
void optional_fixed(const json& object, const char* name, Bytes& area) {
  if (object.contains(name)) {
    fixed_from_json(object.at(name), area);
  }
}

void optional_store(const json& object, const char* name, SparseStore& store) {
  if (object.contains(name)) {
    store_from_json(object.at(name), store);
  }
}

json pairs_to_json(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
  json list = json::array();
  for (const auto& [block, value] : pairs) {
    list.push_back({block, value});
  }
  return list;
}

constexpr const char* kMarkNames[] = {"none", "first", "last", "both"};

BadMark mark_from_text(const std::string& text) {
  for (uint8_t m = kMarkFirstPage; m <= kMarkBoth; ++m) {
    if (text == kMarkNames[m]) {
      return static_cast<BadMark>(m);
    }
  }
  throw std::invalid_argument("factory mark '" + text + "' is not first, last or both");
}

json nand_to_json(const NandArray& nand) {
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
  json counts = json::object();
  for (const auto& [row, c] : nand.all_counts()) {
    counts[key(row)] = {c.erases, c.programs};
  }
  out["counts"] = counts;
  json pages = json::object();
  for (const auto& [row, page] : nand.pages()) {
    pages[key(row)] = {
        {"data", hex(page.data)}, {"spare", hex(page.spare)}, {"scrambled", page.scrambled}};
  }
  out["pages"] = pages;
  return out;
}

NandGeometry geometry_from_json(const json& nand, NandGeometry g) {
  if (nand.contains("geometry")) {
    const json& j = nand.at("geometry");
    optional_value(j, "ce_count", g.ce_count);
    optional_value(j, "ch_count", g.ch_count);
    optional_value(j, "blocks_per_chip", g.blocks_per_chip);
    optional_value(j, "pages_per_block", g.pages_per_block);
    optional_value(j, "sectors_per_page", g.sectors_per_page);
    optional_value(j, "spare_bytes", g.spare_bytes);
  }
  if (g.ce_count == 0 || g.ce_count > 16 || g.ch_count == 0 || g.ch_count > 16 ||
      g.pages_per_block == 0 || g.sectors_per_page == 0) {
    throw std::out_of_range("NAND geometry out of range");
  }
  return g;
}

void nand_from_json(const json& nand, NandArray& array) {
  if (nand.contains("flash_ids")) {
    for (const auto& [chip_select, text] : nand.at("flash_ids").items()) {
      NandArray::FlashId id{};
      fixed_from_json(text, id);
      const uint64_t select = unkey(chip_select);
      if (select > 0xFFFFFFFF || (select > 0xFF && (select & 0x00FFFFFF) != 0)) {
        throw std::out_of_range("flash ID key " + chip_select + " is not a chip select");
      }
      array.set_flash_id(
          NandArray::chip_key(static_cast<uint8_t>(select), static_cast<uint32_t>(select)), id);
    }
  }
  if (nand.contains("timing")) {
    NandTiming t = array.timing();
    const json& j = nand.at("timing");
    optional_value(j, "erase_us", t.erase_us);
    optional_value(j, "program_us", t.program_us);
    optional_value(j, "read_us", t.read_us);
    array.set_timing(t);
  }
  if (nand.contains("busy_us")) {
    array.set_busy_us(nand.at("busy_us").get<uint64_t>());
  }
  if (nand.contains("absent_ranges")) {
    auto ranges = nand.at("absent_ranges").get<std::vector<NandArray::BlockRange>>();
    for (const auto& [first, last] : ranges) {
      if (first > last || last >= array.geometry().blocks_per_chip) {
        throw std::out_of_range("absent range [" + std::to_string(first) + ", " +
                                std::to_string(last) + "] is not inside a chip");
      }
    }
    array.set_absent_ranges(std::move(ranges));
  }
  if (nand.contains("factory_bad")) {
    for (const auto& [row, mark] : nand.at("factory_bad").items()) {
      if (array.set_factory_mark(static_cast<uint32_t>(unkey(row)),
                                 mark_from_text(mark.get<std::string>())) != NandResult::kOk) {
        throw std::out_of_range("factory-bad block " + row + " outside the flash");
      }
    }
  }
  if (nand.contains("page_errors")) {
    for (const auto& [row, count] : nand.at("page_errors").items()) {
      array.set_page_errors(static_cast<uint32_t>(unkey(row)), count.get<uint8_t>());
    }
  }
  if (nand.contains("counts")) {
    for (const auto& [row, pair] : nand.at("counts").items()) {
      const auto values = pair.get<std::array<uint32_t, 2>>();
      array.set_counts(static_cast<uint32_t>(unkey(row)), {values[0], values[1]});
    }
  }
  const auto rows = [&](const char* name) {
    std::vector<uint32_t> list;
    if (nand.contains(name)) {
      for (const json& row : nand.at(name)) {
        list.push_back(static_cast<uint32_t>(unkey(row.get<std::string>())));
      }
    }
    return list;
  };
  for (uint32_t row : rows("bad_blocks")) {
    if (array.mark_bad(row) != NandResult::kOk) {
      throw std::out_of_range("bad block " + key(row) + " outside the flash");
    }
  }
  for (uint32_t row : rows("system_blocks")) {
    array.set_system(row, true);
  }
  if (nand.contains("error_counts")) {
    for (const auto& [row, count] : nand.at("error_counts").items()) {
      array.set_error_count(static_cast<uint32_t>(unkey(row)), count.get<uint8_t>());
    }
  }
  if (nand.contains("pages")) {
    for (const auto& [row_text, page] : nand.at("pages").items()) {
      const uint32_t row = static_cast<uint32_t>(unkey(row_text));
      if (!array.valid(array.decode(row))) {
        throw std::out_of_range("page " + row_text + " outside the flash");
      }
      array.set_page(row,
                     {unhex(page.at("data").get<std::string>()),
                      unhex(page.at("spare").get<std::string>()), page.value("scrambled", true)});
    }
  }
}

}  // namespace

json state_to_json(const FlashDriveState& s) {
  json out;
  out["identity"] = {{"vendor", s.identity.vendor},
                     {"product", s.identity.product},
                     {"revision", s.identity.revision},
                     {"vendor_tag", s.identity.vendor_tag},
                     {"serial", s.identity.serial}};
  out["capacity_blocks"] = s.capacity_blocks();
  out["medium_loaded"] = s.medium_loaded;
  out["disk"] = store_to_json(s.disk);
  out["code_memory"] = store_to_json(s.code_memory);
  out["data_memory"] = store_to_json(s.data_memory);
  out["registers"] = store_to_json(s.registers);
  out["lun_config"] = hex(s.lun_config);
  out["device_id"] = hex(s.device_id);
  out["lun_data"] = store_to_json(s.lun_data);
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
  out["bridge"] = {{"power_info", hex(b.power_info)},
                   {"config_page", hex(b.config_page)},
                   {"firmware", hex(b.firmware)},
                   {"partition", hex(b.partition)},
                   {"spi", store_to_json(b.spi)},
                   {"button", b.button},
                   {"bist", b.bist},
                   {"connect", b.connect},
                   {"suspend", b.suspend},
                   {"timer", b.timer},
                   {"led", b.led}};
  const ControlState& c = s.control;
  out["control"] = {{"sys_ready", c.sys_ready},
                    {"sys_address", hex(c.sys_address)},
                    {"flash_method", hex(c.flash_method)},
                    {"isp", store_to_json(c.isp)},
                    {"isp_segments_ended", c.isp_segments_ended},
                    {"cpu_resets", c.cpu_resets},
                    {"cache_clears", c.cache_clears},
                    {"not_ready_after_reset", c.not_ready_after_reset}};
  out["nand"] = nand_to_json(s.nand);
  const FlashTestState& t = s.flash_test;
  out["flash_test"] = {{"main_fifo", hex(t.main_fifo)},
                       {"mlc_blocks", pairs_to_json(t.mlc_blocks)},
                       {"tlc_copies", pairs_to_json(t.tlc_copies)},
                       {"slc_block_sets", t.slc_block_sets},
                       {"tlc_test_mode", t.tlc_test_mode}};
  return out;
}

bool state_from_json(const json& document, const FlashDriveConfig& config, FlashDriveState& state,
                     std::string* error) {
  try {
    if (!document.is_object()) {
      throw std::invalid_argument("the drive's state is not a JSON object");
    }
    FlashDriveConfig base = config;
    if (document.contains("identity")) {
      const json& id = document.at("identity");
      optional_value(id, "vendor", base.identity.vendor);
      optional_value(id, "product", base.identity.product);
      optional_value(id, "revision", base.identity.revision);
      optional_value(id, "vendor_tag", base.identity.vendor_tag);
      optional_value(id, "serial", base.identity.serial);
    }
    optional_value(document, "capacity_blocks", base.capacity_blocks);
    if (base.capacity_blocks == 0) {
      throw std::out_of_range("capacity_blocks must not be 0");
    }
    const json nand = document.value("nand", json::object());
    base.nand = geometry_from_json(nand, base.nand);

    FlashDriveState s(base);
    optional_value(document, "medium_loaded", s.medium_loaded);
    optional_store(document, "disk", s.disk);
    optional_store(document, "code_memory", s.code_memory);
    optional_store(document, "data_memory", s.data_memory);
    optional_store(document, "registers", s.registers);
    optional_fixed(document, "lun_config", s.lun_config);
    optional_fixed(document, "device_id", s.device_id);
    optional_store(document, "lun_data", s.lun_data);
    if (document.contains("lun")) {
      const json& j = document.at("lun");
      optional_value(j, "type", s.lun.type);
      optional_value(j, "number", s.lun.number);
      optional_fixed(j, "id", s.lun.id);
      optional_value(j, "log_index", s.lun.log_index);
      optional_fixed(j, "hid_index", s.lun.hid_index);
      optional_value(j, "write_protect", s.lun.write_protect);
    }
    if (document.contains("security")) {
      const json& j = document.at("security");
      if (j.contains("password")) {
        s.security.password = unhex(j.at("password").get<std::string>());
      }
      optional_value(j, "fw_key", s.security.fw_key);
      optional_value(j, "unlocked", s.security.unlocked);
    }
    if (document.contains("bridge")) {
      const json& j = document.at("bridge");
      BridgeState& b = s.bridge;
      optional_fixed(j, "power_info", b.power_info);
      optional_fixed(j, "config_page", b.config_page);
      optional_fixed(j, "firmware", b.firmware);
      optional_fixed(j, "partition", b.partition);
      optional_store(j, "spi", b.spi);
      optional_value(j, "button", b.button);
      optional_value(j, "bist", b.bist);
      optional_value(j, "connect", b.connect);
      optional_value(j, "suspend", b.suspend);
      optional_value(j, "timer", b.timer);
      optional_value(j, "led", b.led);
    }
    if (document.contains("control")) {
      const json& j = document.at("control");
      ControlState& c = s.control;
      optional_value(j, "sys_ready", c.sys_ready);
      optional_fixed(j, "sys_address", c.sys_address);
      optional_fixed(j, "flash_method", c.flash_method);
      optional_store(j, "isp", c.isp);
      optional_value(j, "isp_segments_ended", c.isp_segments_ended);
      optional_value(j, "cpu_resets", c.cpu_resets);
      optional_value(j, "cache_clears", c.cache_clears);
      optional_value(j, "not_ready_after_reset", c.not_ready_after_reset);
    }
    nand_from_json(nand, s.nand);
    if (document.contains("word_pages")) {
      // Older state files kept word access pages apart from the flash.
      for (const auto& [block, text] : document.at("word_pages").items()) {
        const NandRow place{0, 0, static_cast<uint32_t>(unkey(block)), 0};
        if (s.nand.valid(place)) {
          s.nand.program(s.nand.encode(place), unhex(text.get<std::string>()), {});
        }
      }
    }
    if (document.contains("flash_test")) {
      const json& j = document.at("flash_test");
      FlashTestState& t = s.flash_test;
      if (j.contains("main_fifo")) {
        t.main_fifo = unhex(j.at("main_fifo").get<std::string>());
      }
      optional_value(j, "mlc_blocks", t.mlc_blocks);
      optional_value(j, "tlc_copies", t.tlc_copies);
      optional_value(j, "slc_block_sets", t.slc_block_sets);
      optional_value(j, "tlc_test_mode", t.tlc_test_mode);
    }
    state = std::move(s);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) {
      *error = e.what();
    }
    return false;
  }
}

}  // namespace sim::storage
