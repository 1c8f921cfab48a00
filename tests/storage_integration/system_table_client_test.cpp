// The table build through the public interface after the bad block scan, on
// the simulated drive's NAND model, checked by reading the tables back.

#include <gtest/gtest.h>

#include <array>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/nand/system_table_format.h"
#include "component/nand/table_decoder.h"
#include "osprey.h"
#include "sim/storage/flash_drive.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

using sim::storage::FlashDriveState;
using sim::storage::NandArray;
using sim::storage::NandGeometry;

// Slot in the 256-entry handle array that the disk is opened into; every later call passes the
// same array and index.
constexpr BYTE kIndex = 2;
constexpr uint16_t kPages = 64;

TEST(SystemTableClient, TablesBuiltAfterTheScanAreSoundAndListNoBadBlock) {
  discovery_test::SimulatedDisks machine;
  std::shared_ptr<sim::storage::FlashDrive> drive = machine.add_flash_drive();
  machine.install();
  osprey::testing::ComPtr<IOspreyCtrl> ctrl;
  osprey::testing::create(IID_IOspreyCtrl, ctrl);
  std::array<HANDLE, 256> handles{};
  // Every other slot stays INVALID_HANDLE_VALUE, so only slot kIndex holds an open handle.
  handles.fill(INVALID_HANDLE_VALUE);
  ASSERT_EQ(
      ctrl->OpenDiskPathBySymbolicName(handles.data(), kIndex, discovery_test::kFlashDiskName), 1);
  NandGeometry geometry;
  geometry.ch_count = 2;
  geometry.blocks_per_chip = 512;
  geometry.pages_per_block = kPages;
  drive->with_state([&](FlashDriveState& s) {
    s.nand = NandArray(geometry);
    // Two factory bad blocks are planted before the scan, so the scan has marks to record in the
    // map. The test then expects the built tables to list no bad block.
    s.nand.set_factory_mark(3 * kPages, sim::storage::kMarkFirstPage);
    s.nand.set_factory_mark(40 * kPages | 1u << 24, sim::storage::kMarkBoth);
  });
  // The last argument is one bit per block: 512 / 8 = 64 bytes.
  UFDBlockMapSet* set = ctrl->CreateUFDBlockMap(1, 1, 2, geometry.blocks_per_chip / 8);
  UFDBlockMap* map = set->maps[0];

  // With null info and system records, the build returns 0 before the map is used.
  EXPECT_EQ(ctrl->BuildUFDSystemTable(handles.data(), kIndex, map, nullptr, nullptr), 0)
      << "no records";
  // The scan has to run first because it fills the map that the build takes as input.
  ASSERT_EQ(ctrl->ScanFlashBlock(handles.data(), kIndex, map, kPages, 0, 0), 1);

  UFDFlashInfo info{};
  info.tableChips = 2;
  info.logBlockGroups = 4;
  info.freeBlockGroups = 4;
  info.planeNumber = 2;
  info.actualPages = kPages;
  info.sectorsPerPage = geometry.sectors_per_page;
  info.bitErrorLimit = 8;
  info.baseFlashType = 0x1022;
  info.productionMode = 16;
  UFDSystemInfo system{};
  system.makerCode = 0xEC;
  // 64 pages times sectors_per_page gives the sectors in one block.
  system.sectorsPerBlock = kPages * geometry.sectors_per_page;
  system.sectorFactorMultiplier = 1;
  // 200 VBs of 2 chips x 2 blocks: the limit leaves the 7 spare VBs a build needs.
  osprey::nand::table::set_capacity(system, 200u * 2 * 2 * system.sectorsPerBlock);
  ASSERT_EQ(ctrl->BuildUFDSystemTable(handles.data(), kIndex, map, &info, &system), 1);

  osprey::commands::CVCommCMDControl vendor;
  osprey::nand::TableGeometry read_back;
  read_back.pages_per_block = kPages;
  read_back.ch_count = 2;
  read_back.blocks_per_chip = geometry.blocks_per_chip;
  read_back.sectors_per_page = geometry.sectors_per_page;
  const osprey::nand::TableReport report =
      osprey::nand::DecodeSystemTables(vendor, handles[kIndex], read_back, map, &system);
  std::string faults;
  // All faults are joined so that a failed soundness check prints every one of them.
  for (const std::string& fault : report.faults)
    faults += fault + "\n";
  EXPECT_TRUE(report.sound()) << faults;
  EXPECT_EQ(osprey::nand::table::capacity_of(system), report.capacity);
  // Capacity was set for 200 VBs, so the decoded count also includes the spare VBs beyond them.
  EXPECT_GT(report.vbs, 200u);

  // The map set is released before the path is closed.
  ctrl->DeleteUFDBlockMap(set);
  ctrl->CloseDiskPath(handles.data(), kIndex);
}

}  // namespace
