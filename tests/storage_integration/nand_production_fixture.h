/*
 * A test fixture that opens a simulated flash drive through the component. flash() loads a fresh
 * NAND array, scans it into a new block map set, and fills a flash record for the sorting and
 * search steps. Command recording starts in SetUp, and flash() clears it after its scan, so tests
 * see only the commands sent after the scan. The helpers read back the record file, the bad-block
 * set of the NAND and the count of flash-test commands. set_ holds the latest map set, and
 * TearDown deletes it.
 */
#pragma once
// A simulated flash drive opened through the public interface, with a
// scanned flash of a chosen geometry and a flash record describing it, for
// the production steps that follow the scan.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "osprey.h"
#include "sim/storage/fault_plan.h"
#include "sim/storage/flash_drive.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace nand_test {

using sim::storage::FlashDrive;
using sim::storage::FlashDriveState;
using sim::storage::NandArray;
using sim::storage::NandGeometry;

constexpr BYTE kIndex = 2;
constexpr uint8_t kMlcLimit = 0x20, kTlcLimit = 0x30;

class NandProduction : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = machine_.add_flash_drive();
    // Recording is switched on before install, so commands sent during the open are recorded as
    // well, until flash() clears them.
    drive_->record_commands();
    machine_.install();
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
    handles_.fill(INVALID_HANDLE_VALUE);
    ASSERT_EQ(
        ctrl_->OpenDiskPathBySymbolicName(handles_.data(), kIndex, discovery_test::kFlashDiskName),
        1);
    ASSERT_EQ(ctrl_->SetDebugDmpFilePathSS(reinterpret_cast<const char16_t*>(u"/tmp/")), 1);
  }
  void TearDown() override {
    if (set_ != nullptr)
      ctrl_->DeleteUFDBlockMap(set_);
    ctrl_->CloseDiskPath(handles_.data(), kIndex);
  }

  // A fresh flash prepared by `prepare`, scanned, and a record describing it.
  template <typename Prepare>
  UFDBlockMap* flash(const NandGeometry& g, Prepare prepare) {
    drive_->with_state([&](FlashDriveState& s) {
      // Replaces the NAND before prepare runs, so faults and marks from an earlier call don't
      // carry over.
      s.nand = NandArray(g);
      prepare(s);
    });
    // One bit per block: 512 blocks give 64-byte bitmaps.
    set_ = ctrl_->CreateUFDBlockMap(1, g.ce_count, g.ch_count, g.blocks_per_chip / 8);
    EXPECT_EQ(
        ctrl_->ScanFlashBlock(handles_.data(), kIndex, set_->maps[0], g.pages_per_block, 0, 0), 1);
    info_ = UFDFlashInfo{};
    // Only these fields are set from the geometry; the other fields of the record stay zero apart
    // from the ones set below.
    info_.chipCount = static_cast<BYTE>(g.ce_count * g.ch_count);
    info_.planeNumber = 2;
    info_.internalChips = 1;
    info_.basicBlocks = static_cast<WORD>(g.blocks_per_chip);
    info_.actualPages = g.pages_per_block;
    info_.sectorsPerPage = g.sectors_per_page;
    info_.flags = 0x02;  // record file
    info_.baseFlashType = 0x0022;
    info_.productionMode = 8;
    set_limits(kMlcLimit, kTlcLimit);
    // Clears the scan's commands, so flash_tests and commands() count only what the tested step
    // sends.
    drive_->clear_commands();
    return set_->maps[0];
  }

  // The two limits are written as raw bytes at offsets 31 and 32 of the record rather than through
  // named fields.
  void set_limits(uint8_t mlc, uint8_t tlc) {
    std::memcpy(reinterpret_cast<uint8_t*>(&info_) + 31, &mlc, 1);
    std::memcpy(reinterpret_cast<uint8_t*>(&info_) + 32, &tlc, 1);
  }

  int32_t find(UFDBlockMap* map) {
    // Each run starts with an empty table that can hold the 8 entries of entries_.
    table_.count = 0;
    return ctrl_->FindISPAndCISUseBlock(handles_.data(), kIndex, map, &table_, &info_);
  }

  // Reads the file from the temporary folder that dump_dir_ names in QRT_DUMP_DIR; a missing file
  // gives an empty string.
  std::string dump_file(const std::string& name) const {
    std::ifstream in(dumps_.path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool marked(uint32_t row) {
    bool bad = false;
    // Reads the drive's own bad-block set, so this checks the marks on the NAND rather than the
    // map.
    drive_->with_state([&](const FlashDriveState& s) { bad = s.nand.bad_blocks().contains(row); });
    return bad;
  }

  size_t flash_tests(uint8_t mode) const {
    size_t n = 0;
    for (const auto& c : drive_->commands())
      n += c.cdb.size() > 6 && c.cdb[0] == 0xEE && c.cdb[1] == 0xF8 && c.cdb[6] == mode;
    return n;
  }

  testing_support::TempFolder dumps_;
  // Declared after dumps_, so the folder exists before its path goes into the environment.
  ScopedEnv dump_dir_{"QRT_DUMP_DIR", dumps_.path().c_str()};
  discovery_test::SimulatedDisks machine_;
  std::shared_ptr<FlashDrive> drive_;
  std::array<HANDLE, 256> handles_{};
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  UFDBlockMapSet* set_ = nullptr;
  UFDFlashInfo info_{};
  // Declared before table_, so table_ is built with a valid pointer to these 8 entries.
  std::vector<UFDBlockEntry> entries_ = std::vector<UFDBlockEntry>(8);
  UFDBlockTable table_{0, entries_.data()};
};

// Sets only channel count, blocks per chip and pages per block; every other field keeps
// NandGeometry's defaults.
inline NandGeometry geometry(uint8_t ch_count, uint32_t blocks, uint16_t pages) {
  NandGeometry g;
  g.ch_count = ch_count;
  g.blocks_per_chip = blocks;
  g.pages_per_block = pages;
  return g;
}

// The row of a block's first page, with the channel in the top byte; for example, row(1, 50, 64)
// is 3200 | 1 << 24, which is 0x01000C80.
inline uint32_t row(uint8_t ch, uint32_t block, uint32_t pages) {
  return block * pages | uint32_t{ch} << 24;
}

}  // namespace nand_test
