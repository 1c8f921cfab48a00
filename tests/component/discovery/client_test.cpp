// A client's view through the public header alone: find the simulated
// flash drive, open it by its name, ask it a few things, close it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "osprey.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

TEST(Client, FindsOpensAndQueriesTheSimulatedDrive) {
  discovery_test::SimulatedDisks machine;
  machine.add_flash_drive();
  machine.install();

  osprey::testing::ComPtr<IOspreyCtrl> ctrl;
  osprey::testing::create(IID_IOspreyCtrl, ctrl);
  DiskRecord records[32] = {};
  ASSERT_EQ(ctrl->ScanDiskPathBySymbolicName(records), 1);
  const DiskRecord& drive = records[0];
  EXPECT_EQ(drive.present, 1);
  EXPECT_EQ(drive.ready, 1);
  EXPECT_EQ(drive.ownDevice, 1);

  HANDLE handles[OSPREY_DISK_HANDLES];
  std::fill(std::begin(handles), std::end(handles), INVALID_HANDLE_VALUE);
  ASSERT_EQ(ctrl->OpenDiskPathBySymbolicName(handles, 0, drive.interfaceName), 1);
  BYTE inquiry[128] = {};
  ASSERT_EQ(ctrl->ReadInquery(handles, 0, inquiry), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 16, 10), "Flash Disk");
  DWORD last_block = 0;
  DWORD block_length = 0;
  ASSERT_EQ(ctrl->ReadCapacity(handles, 0, &last_block, &block_length), 1);
  EXPECT_EQ(block_length, 512u);
  EXPECT_EQ(last_block + 1u, (8ull << 30) / 512);
  // The scan's copy of READ CAPACITY says the same.
  const uint32_t scanned = uint32_t{drive.capacity[0]} << 24 | drive.capacity[1] << 16 |
                           drive.capacity[2] << 8 | drive.capacity[3];
  EXPECT_EQ(scanned, last_block);
  EXPECT_EQ(ctrl->CloseDiskPath(handles, 0), 1);
}

}  // namespace
