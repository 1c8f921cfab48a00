/*
 * Sets up a simulated flash drive for table tests. It attaches the drive under "/dev/sg0", opens
 * that device and creates a block map set of blocks / 8 bytes per chip. It also fills the info and
 * system records with defaults that give 4 log and 4 free groups, an 8-bit error limit and a
 * one-VB capacity. build() and decode() pass the handle, map and records to the table builder and
 * the decoder. The stress callback from device() logs each block tried into proven and decides
 * pass or fail. The remaining helpers inspect the simulated flash through with_state, or count
 * recorded vendor commands by decoding their CDB bytes.
 */
#include "tests/component/nand/table_drive.h"

#include <algorithm>

#include "component/commands/method_modes.h"
#include "component/nand/block_stress_test.h"
#include "component/nand/system_table_format.h"
#include "sim/storage/storage_commands.h"

namespace nand_test {
namespace {

// Only the geometry is copied; all other config fields keep their defaults.
sim::storage::FlashDriveConfig config_of(const DriveShape& shape) {
  sim::storage::FlashDriveConfig config;
  config.nand.ce_count = shape.ce;
  config.nand.ch_count = shape.ch;
  config.nand.blocks_per_chip = shape.blocks;
  config.nand.pages_per_block = shape.pages_per_block;
  config.nand.sectors_per_page = shape.sectors_per_page;
  return config;
}

// The spare area must hold at least 6 bytes. The tag's bytes are compared against its start, so a
// six-letter tag such as "LFTSYS" must match exactly.
bool has_tag(const sim::storage::NandArray::Page& page, std::string_view tag) {
  return page.spare.size() >= 6 && std::equal(tag.begin(), tag.end(), page.spare.begin());
}

}  // namespace

TableDrive::TableDrive(const DriveShape& drive_shape)
    : shape(drive_shape),
      drive(std::make_shared<sim::storage::FlashDrive>(config_of(drive_shape))),
      boxes_([this](std::string_view text) { message_boxes.emplace_back(text); }) {
  // Recording starts before the drive is attached and opened, so every command sent to it is kept.
  drive->record_commands();
  backend_->attach("/dev/sg0", drive);
  handle_ = platform::scsi::open_device("/dev/sg0");
  // 64 blocks per chip make 8 bitmap bytes per chip.
  set_ = osprey::nand::create_block_map_set(1, shape.ce, shape.ch, shape.blocks / 8);
  const auto chips = static_cast<uint8_t>(shape.ce * shape.ch);
  info.tableChips = chips;
  info.logBlockGroups = 4;
  info.freeBlockGroups = 4;
  info.planeNumber = 2;
  info.internalChips = 1;
  info.basicBlocks = static_cast<WORD>(shape.blocks);
  info.actualPages = shape.pages_per_block;
  info.addressPages = shape.pages_per_block;
  info.sectorsPerPage = shape.sectors_per_page;
  info.bitErrorLimit = 8;
  info.baseFlashType = 0x1022;
  info.productionMode = 16;
  info.eraseCount = 0x01020304;
  system.makerCode = 0xEC;
  system.flashIdByte2 = 0x14;
  system.sectorsPerBlock = static_cast<WORD>(shape.pages_per_block * shape.sectors_per_page);
  system.sectorFactorMultiplier = 1;
  // The default capacity is one VB beyond the 8 reserved ones, which is the smallest a build can
  // pass with.
  ask_vbs(1);
}

void TableDrive::ask_vbs(uint32_t vbs) {
  // With 1 CE x 2 CH, 7 VBs ask 7 * 2 * 1 * 2 = 28 times the sector factor.
  osprey::nand::table::set_capacity(
      system, vbs * 2 * shape.ce * shape.ch * osprey::nand::table::sector_factor(system));
}

TableDrive::~TableDrive() {
  // The map set is freed and the handle closed; the drive's shared pointer outlives both.
  osprey::nand::delete_block_map_set(set_);
  platform::scsi::close_device(handle_);
}

int TableDrive::build() {
  return osprey::nand::BuildUFDSystemTable(device(), 0, &map(), &info, &system).result();
}

osprey::nand::TableDevice TableDrive::device() {
  return osprey::nand::TableDevice{
      vendor_, handle_, shape.pages_per_block, [this](uint8_t ce, uint8_t ch, uint32_t block) {
        proven.emplace_back(ce, ch, block);
        if (real_stress_test) {
          // The block number splits into bitmap byte and bit: block 17 is byte 2, bit 1.
          const osprey::nand::StressTestTarget target{ce, ch, block / 8,
                                                      static_cast<uint8_t>(block % 8)};
          return osprey::nand::BlockStressTest(vendor_, handle_, 0, shape.pages_per_block, target,
                                               info) == 1;
        }
        // Without the real test, a block fails only when listed in failing.
        return failing.count({ce, ch, block}) == 0;
      }};
}

// Counts the blocks whose bit is 1 in chip 0's bitmap; the decoder searches this many for the WCT
// page.
size_t TableDrive::chip0_blocks_set() {
  size_t set = 0;
  for (uint32_t block = 0; block < shape.blocks; ++block)
    set += osprey::nand::get_block_bit(&map(), 0, 0, block / 8, block % 8) == 1;
  return set;
}

osprey::nand::TableReport TableDrive::decode(bool with_records, bool deep) {
  osprey::nand::TableGeometry geometry;
  geometry.pages_per_block = shape.pages_per_block;
  geometry.ce_count = shape.ce;
  geometry.ch_count = shape.ch;
  geometry.blocks_per_chip = shape.blocks;
  geometry.sectors_per_page = shape.sectors_per_page;
  geometry.planes = info.planeNumber;
  // Bit 0x08 of info.flags selects word access for the WCT page.
  geometry.word_access_wct = (info.flags & 0x08) != 0;
  geometry.deep = deep;
  return osprey::nand::DecodeSystemTables(vendor_, handle_, geometry,
                                          with_records ? &map() : nullptr,
                                          with_records ? &system : nullptr);
}

std::optional<uint32_t> TableDrive::tagged_row(std::string_view tag) const {
  return drive->with_state([&](const sim::storage::FlashDriveState& state) {
    std::optional<uint32_t> found;
    for (const auto& [row, page] : state.nand.pages()) {
      // Only rows that start a block qualify. The first match pages() yields is returned, or
      // nullopt if none matches.
      if (row % shape.pages_per_block == 0 && has_tag(page, tag)) {
        found = row;
        break;
      }
    }
    return found;
  });
}

void TableDrive::rewrite_page(uint32_t row, const std::vector<uint8_t>& bytes,
                              std::string_view tag) {
  drive->with_state([&](sim::storage::FlashDriveState& state) {
    // The block is erased before programming, and the tag is written as the page's spare.
    state.nand.erase(row);
    state.nand.program(row, bytes,
                       std::span(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()));
  });
}

uint8_t TableDrive::ecc_register() const {
  return drive->with_state([](const sim::storage::FlashDriveState& state) {
    return state.register_at(sim::storage::kRegEccSetting);
  });
}

uint64_t TableDrive::busy_us() const {
  return drive->with_state(
      [](const sim::storage::FlashDriveState& state) { return state.nand.busy_us(); });
}

size_t TableDrive::page_writes_to(uint32_t row) const {
  return commands_at(row, sim::storage::kVendorNandAccess, sim::storage::kNandPageWrite);
}

size_t TableDrive::status_reads_of(uint32_t row) const {
  return commands_at(row, sim::storage::kVendorBlockMark, osprey::commands::mode::kStatusRead);
}

size_t TableDrive::commands_at(uint32_t row, uint8_t sub_code, uint8_t mode) const {
  size_t count = 0;
  for (const auto& command : drive->commands()) {
    const auto& cdb = command.cdb;
    // Accepts CDBs of at least 16 bytes: byte 0 the vendor opcode, byte 1 the sub code, byte 6 the
    // mode.
    const bool match = cdb.size() >= 16 && cdb[0] == sim::storage::kOpVendor &&
                       cdb[1] == sub_code && cdb[6] == mode;
    // Bytes 2 to 5 hold the row big-endian: 00 00 01 00 is row 256. A non-matching command yields
    // 0, but match is tested again below, so it never counts as row 0.
    const uint32_t at =
        match ? uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5]
              : 0;
    count += match && at == row;
  }
  return count;
}

}  // namespace nand_test
