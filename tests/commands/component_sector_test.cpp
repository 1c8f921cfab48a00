// The sector methods through the component's own interface, as a client
// calls them, against a simulated drive.

#include <gtest/gtest.h>

#include <array>

#include "osprey.h"
#include "tests/commands/command_expectations.h"

// Declares the component's exported entry point, through which the fixture gets the class factory.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace {

class ComponentSectors : public ::testing::Test {
 protected:
  // Gets an IOspreyCtrl through the factory and releases the factory. It then fills the handle
  // table so that only slot 1 holds the simulated drive's handle, and clears the drive's trace so
  // setup leaves no lines.
  ComponentSectors() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(
        DllGetClassObject(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl, reinterpret_cast<void**>(&ctrl_)),
              S_OK);
    factory->Release();
    handles_.fill(INVALID_HANDLE_VALUE);
    handles_[1] = drive_.handle();
    drive_.trace.clear();
  }
  ~ComponentSectors() override { ctrl_->Release(); }

  test::SimulatedDrive drive_;
  IOspreyCtrl* ctrl_ = nullptr;
  std::array<HANDLE, 256> handles_{};
};

TEST_F(ComponentSectors, ReadWriteCapacityAndInquiry) {
  const auto data = test::input_bytes(70000);
  EXPECT_EQ(ctrl_->WriteDiskSimple(handles_.data(), 1, 8, data.size(), data.data()), 1);
  // A 70000-byte write goes out as two commands, the first carrying the first 65536 bytes.
  ASSERT_EQ(drive_.target->sent.size(), 2u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, drive_.target->sent[0].data.begin()));

  std::vector<uint8_t> read(70000);
  EXPECT_EQ(ctrl_->ReadDisk(handles_.data(), 1, 8, read.size(), read.data()), 1);
  // The last command of the 70000-byte read carries the remainder, 70000 - 65536 = 4464 bytes. Its
  // start sector in byte 5 is 8 + 128, so the second command begins 128 sectors after the first.
  // Its time-out is 30 s.
  test::expect_request(
      drive_.last_request(),
      {{0x28, 0, 0, 0, 0, 8 + 128, 0, 0, 8, 0}, platform::scsi::Direction::kIn, 70000 - 65536, 30});

  DWORD ticks = 1;
  // The ticks argument is passed by pointer to both calls and is set to 1 beforehand.
  EXPECT_EQ(ctrl_->ReadDiskEx(handles_.data(), 1, 0, 0, 512, read.data(), &ticks), 1);
  EXPECT_EQ(ctrl_->WriteDisk(handles_.data(), 1, 0, 0, 512, read.data(), &ticks), 1);

  DWORD last_block = 0, block_length = 0;
  EXPECT_EQ(ctrl_->ReadCapacity(handles_.data(), 1, &last_block, &block_length), 1);
  EXPECT_EQ(ctrl_->ReadCapacityEx(handles_.data(), 1, 0, &last_block, &block_length), 1);
  std::array<BYTE, 128> inquiry{};
  EXPECT_EQ(ctrl_->ReadInquery(handles_.data(), 1, inquiry.data()), 1);
  // A slot without a handle fails.
  EXPECT_EQ(ctrl_->ReadInquery(handles_.data(), 2, inquiry.data()), 0);

  // WriteDiskSimple adds no trace line. Each capacity or inquiry call adds its send helper's line,
  // indented by one space, including the failed inquiry on the empty slot.
  EXPECT_EQ(drive_.trace.debug_lines(),
            (std::vector<std::string>{"ReadDisk()", "ReadDiskEx()", "WriteDisk()", "ReadCapacity()",
                                      " SendReadCapacity()", "ReadCapacityEx()",
                                      " SendReadCapacity()", "ReadInquery()", " SendInquiry()",
                                      "ReadInquery()", " SendInquiry()"}));
}

}  // namespace
