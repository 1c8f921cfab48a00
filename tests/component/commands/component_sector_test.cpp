// The sector methods through the component's own interface, as a client
// calls them, against a simulated drive.

#include <gtest/gtest.h>

#include "tests/component/commands/command_expectations.h"
#include "tests/component/commands/component_objects.h"

namespace {

using ComponentSectors = test::ComponentObjects;

TEST_F(ComponentSectors, ReadWriteCapacityAndInquiry) {
  // Seventy thousand bytes do not fit in one transfer, so the write goes out as a 65536-byte piece
  // and a 4464-byte remainder.
  const auto data = test::input_bytes(70000);
  EXPECT_EQ(ctrl_->WriteDiskSimple(table(), 1, 8, data.size(), data.data()), 1);
  ASSERT_EQ(drive_.target->sent.size(), 2u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, drive_.target->sent[0].data.begin()));

  std::vector<uint8_t> read(70000);
  EXPECT_EQ(ctrl_->ReadDisk(table(), 1, 8, read.size(), read.data()), 1);
  // The last read is READ(10) for the remainder. Its start block, 8 + 128, is LBA 8 moved past the
  // 128 blocks of 512 bytes in the first 65536-byte piece.
  test::expect_request(
      drive_.last_request(),
      {{0x28, 0, 0, 0, 0, 8 + 128, 0, 0, 8, 0}, platform::scsi::Direction::kIn, 70000 - 65536, 30});

  DWORD ticks = 1;
  EXPECT_EQ(ctrl_->ReadDiskEx(table(), 1, 0, 0, 512, read.data(), &ticks), 1);
  EXPECT_EQ(ctrl_->WriteDisk(table(), 1, 0, 0, 512, read.data(), &ticks), 1);

  DWORD last_block = 0, block_length = 0;
  EXPECT_EQ(ctrl_->ReadCapacity(table(), 1, &last_block, &block_length), 1);
  EXPECT_EQ(ctrl_->ReadCapacityEx(table(), 1, 0, &last_block, &block_length), 1);
  std::array<BYTE, 128> inquiry{};
  EXPECT_EQ(ctrl_->ReadInquery(table(), 1, inquiry.data()), 1);
  // A slot without a handle fails.
  EXPECT_EQ(ctrl_->ReadInquery(table(), 2, inquiry.data()), 0);

  // Each method traces its name, and a command it sends is traced under it with one leading space.
  // WriteDiskSimple traces nothing. The ReadInquery on the empty slot is traced down to its
  // SendInquiry, like the one that succeeds.
  EXPECT_EQ(drive_.trace.debug_lines(),
            (std::vector<std::string>{"ReadDisk()", "ReadDiskEx()", "WriteDisk()", "ReadCapacity()",
                                      " SendReadCapacity()", "ReadCapacityEx()",
                                      " SendReadCapacity()", "ReadInquery()", " SendInquiry()",
                                      "ReadInquery()", " SendInquiry()"}));
}

}  // namespace
