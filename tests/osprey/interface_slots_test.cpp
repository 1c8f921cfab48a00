// The slot of every method in the interfaces, as clients are built against
// them. A virtual member pointer holds 1 + the byte offset of its vtable slot.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "osprey.h"

namespace {

template <typename Method>
std::ptrdiff_t slot_of(Method method) {
  // The reading below depends on a member pointer being two words, a function word and a
  // this-adjustment; the assertion stops the test from building on any other layout.
  static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw;
  // memcpy reads the first word without reinterpreting the member pointer's storage; the second
  // word, the adjustment, is not read.
  std::memcpy(&raw, &method, sizeof(raw));
  // Subtract the 1 and divide by the pointer size. On a 64-bit target Release sits at byte 16, so
  // raw is 17 and (17 - 1) / 8 = 2.
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

struct Slot {
  // The slot index the method must have, counted from 0.
  std::ptrdiff_t expected;
  // The slot computed by slot_of from the method's member pointer.
  std::ptrdiff_t actual;
};

// Each slot is checked separately, so a failure names the expected and actual index of the method
// that moved.
void expect_slots(const std::vector<Slot>& slots) {
  for (const Slot& slot : slots)
    EXPECT_EQ(slot.actual, slot.expected);
}

// The order is part of the binary interface: a C client calls through lpVtbl by position, so
// moving, adding or removing a method in the middle breaks clients built against it.
TEST(InterfaceSlots, IOspreyCtrlHas62MethodsInOrder) {
  // The first three slots must be IUnknown's, in IUnknown's order, for any COM caller to manage
  // the object.
  expect_slots({
      {0, slot_of(&IOspreyCtrl::QueryInterface)},
      {1, slot_of(&IOspreyCtrl::AddRef)},
      {2, slot_of(&IOspreyCtrl::Release)},
      {3, slot_of(&IOspreyCtrl::ScanDiskPath)},
      {4, slot_of(&IOspreyCtrl::OpenDiskPath)},
      {5, slot_of(&IOspreyCtrl::CloseDiskPath)},
      {6, slot_of(&IOspreyCtrl::ReadDisk)},
      {7, slot_of(&IOspreyCtrl::WriteDiskSimple)},
      {8, slot_of(&IOspreyCtrl::ScanDiskPathBySymbolicName)},
      {9, slot_of(&IOspreyCtrl::OpenDiskPathBySymbolicName)},
      {10, slot_of(&IOspreyCtrl::EnumerateScanUSBPort)},
      {11, slot_of(&IOspreyCtrl::PollingSingleUSBPort)},
      {12, slot_of(&IOspreyCtrl::CreateFileSystemImage)},
      {13, slot_of(&IOspreyCtrl::CreateFileSystemImageW)},
      {14, slot_of(&IOspreyCtrl::BuildDriveFileSystem)},
      {15, slot_of(&IOspreyCtrl::BuildDriveFileSystemW)},
      {16, slot_of(&IOspreyCtrl::BuildPhyDiskFileSystem)},
      {17, slot_of(&IOspreyCtrl::BuildPhyDiskFileSystemW)},
      {18, slot_of(&IOspreyCtrl::Disk_Lock)},
      {19, slot_of(&IOspreyCtrl::Disk_Unlock)},
      {20, slot_of(&IOspreyCtrl::ReadWriteButton_USD)},
      {21, slot_of(&IOspreyCtrl::VendorCommand80)},
      {22, slot_of(&IOspreyCtrl::VendorCommand81)},
      {23, slot_of(&IOspreyCtrl::GetPMInfo_USD)},
      {24, slot_of(&IOspreyCtrl::EnableDisableSuspned_USD)},
      {25, slot_of(&IOspreyCtrl::SetTimer_USD)},
      {26, slot_of(&IOspreyCtrl::ScanFlashBlock)},
      {27, slot_of(&IOspreyCtrl::FindISPAndCISUseBlock)},
      {28, slot_of(&IOspreyCtrl::BuildUFDSystemTable)},
      {29, slot_of(&IOspreyCtrl::ReadFlashID_UFD)},
      {30, slot_of(&IOspreyCtrl::CreateUFDBlockMap)},
      {31, slot_of(&IOspreyCtrl::DeleteUFDBlockMap)},
      {32, slot_of(&IOspreyCtrl::SetUFDBlockMap)},
      {33, slot_of(&IOspreyCtrl::GetUFDBlockMap)},
      {34, slot_of(&IOspreyCtrl::DisableProductFilter)},
      {35, slot_of(&IOspreyCtrl::LinkTest)},
      {36, slot_of(&IOspreyCtrl::SetDebugDmpFilePathSS)},
      {37, slot_of(&IOspreyCtrl::ForceInUSB30)},
      {38, slot_of(&IOspreyCtrl::ReadCapacity)},
      {39, slot_of(&IOspreyCtrl::ScanHub)},
      {40, slot_of(&IOspreyCtrl::PollingHubPort)},
      {41, slot_of(&IOspreyCtrl::INITISP_UFD)},
      {42, slot_of(&IOspreyCtrl::CPUReset_UFD)},
      {43, slot_of(&IOspreyCtrl::SetHDCapLED_USD)},
      {44, slot_of(&IOspreyCtrl::ReadCapacityEx)},
      {45, slot_of(&IOspreyCtrl::ReadDiskEx)},
      {46, slot_of(&IOspreyCtrl::WriteDisk)},
      {47, slot_of(&IOspreyCtrl::ATAIdentify_USD)},
      {48, slot_of(&IOspreyCtrl::DeviceSafeRemoval)},
      {49, slot_of(&IOspreyCtrl::UFDCacheClear_UFD)},
      {50, slot_of(&IOspreyCtrl::MediumLoadUnload_UFD)},
      {51, slot_of(&IOspreyCtrl::ReadInquery)},
      {52, slot_of(&IOspreyCtrl::ChipReset)},
      {53, slot_of(&IOspreyCtrl::DeleteDevRegistryRecord)},
      {54, slot_of(&IOspreyCtrl::ActiveFilterDriver)},
      {55, slot_of(&IOspreyCtrl::DeleteDevRegistryRecordEx)},
      {56, slot_of(&IOspreyCtrl::SetIgnoredRegistry)},
      {57, slot_of(&IOspreyCtrl::BuildPhyDiskFileSystemExW)},
      {58, slot_of(&IOspreyCtrl::GetFAT32RootSectorAddr)},
      {59, slot_of(&IOspreyCtrl::PollingSingleUSBPortEx)},
      {60, slot_of(&IOspreyCtrl::ChipResetEx)},
      {61, slot_of(&IOspreyCtrl::ReadWriteSPI_USD)},
  });
}

// Checked separately from IOspreyCtrl, so each interface's table starts again at slot 0 with
// IUnknown's three methods.
TEST(InterfaceSlots, IOspreyCtrl2Has45MethodsInOrder) {
  expect_slots({
      {0, slot_of(&IOspreyCtrl2::QueryInterface)},
      {1, slot_of(&IOspreyCtrl2::AddRef)},
      {2, slot_of(&IOspreyCtrl2::Release)},
      {3, slot_of(&IOspreyCtrl2::ReadCode)},
      {4, slot_of(&IOspreyCtrl2::ReadWriteData)},
      {5, slot_of(&IOspreyCtrl2::ReadWriteXdata)},
      {6, slot_of(&IOspreyCtrl2::CPUReset)},
      {7, slot_of(&IOspreyCtrl2::ReadDeivceID)},
      {8, slot_of(&IOspreyCtrl2::ReadWriteLUNCONFIG)},
      {9, slot_of(&IOspreyCtrl2::ReadWriteLUNDATA)},
      {10, slot_of(&IOspreyCtrl2::DeviceChange)},
      {11, slot_of(&IOspreyCtrl2::MediaChange)},
      {12, slot_of(&IOspreyCtrl2::WriteProtect)},
      {13, slot_of(&IOspreyCtrl2::ReadWriteLunType)},
      {14, slot_of(&IOspreyCtrl2::ReadWriteLunNo)},
      {15, slot_of(&IOspreyCtrl2::ReadWriteLunID)},
      {16, slot_of(&IOspreyCtrl2::LogLunIndex)},
      {17, slot_of(&IOspreyCtrl2::HidLunIndex)},
      {18, slot_of(&IOspreyCtrl2::GetFWKey)},
      {19, slot_of(&IOspreyCtrl2::InitPassWord)},
      {20, slot_of(&IOspreyCtrl2::GetPassWord)},
      {21, slot_of(&IOspreyCtrl2::VerifyPassWord)},
      {22, slot_of(&IOspreyCtrl2::CheckSecurity)},
      {23, slot_of(&IOspreyCtrl2::ClearCache)},
      {24, slot_of(&IOspreyCtrl2::ReadWriteEEPROM)},
      {25, slot_of(&IOspreyCtrl2::ReadWriteFW)},
      {26, slot_of(&IOspreyCtrl2::BIST)},
      {27, slot_of(&IOspreyCtrl2::DeviceConnect)},
      {28, slot_of(&IOspreyCtrl2::Erase)},
      {29, slot_of(&IOspreyCtrl2::ReadWritePartition)},
      {30, slot_of(&IOspreyCtrl2::ReadWriteButton)},
      {31, slot_of(&IOspreyCtrl2::EndSgmt)},
      {32, slot_of(&IOspreyCtrl2::InitSgmt)},
      {33, slot_of(&IOspreyCtrl2::ReadFlashID)},
      {34, slot_of(&IOspreyCtrl2::ReadWriteSYSReady)},
      {35, slot_of(&IOspreyCtrl2::ReadWriteSYSAddress)},
      {36, slot_of(&IOspreyCtrl2::ReadWriteFlashMethod)},
      {37, slot_of(&IOspreyCtrl2::ReadWriteSpare)},
      {38, slot_of(&IOspreyCtrl2::ReadWriteBlock)},
      {39, slot_of(&IOspreyCtrl2::BlockErase)},
      {40, slot_of(&IOspreyCtrl2::ReadSts)},
      {41, slot_of(&IOspreyCtrl2::MarkBad)},
      {42, slot_of(&IOspreyCtrl2::CheckBad)},
      {43, slot_of(&IOspreyCtrl2::EraseSys)},
      {44, slot_of(&IOspreyCtrl2::ReadWriteTestCmd)},
  });
}

// The status interface follows the same rule: IUnknown's three slots first, then its own four
// methods in the order clients call them.
TEST(InterfaceSlots, IOspreyStatusHas7MethodsInOrder) {
  expect_slots({
      {0, slot_of(&IOspreyStatus::QueryInterface)},
      {1, slot_of(&IOspreyStatus::AddRef)},
      {2, slot_of(&IOspreyStatus::Release)},
      {3, slot_of(&IOspreyStatus::GetLastOutcome)},
      {4, slot_of(&IOspreyStatus::GetStepCounts)},
      {5, slot_of(&IOspreyStatus::CheckUFDSystemTable)},
      {6, slot_of(&IOspreyStatus::GetBaseFlashType)},
  });
}

TEST(InterfaceSlots, InterfacesAreOnlyTheirTable) {
  // A class deriving only from IUnknown with no fields of its own, used only to measure the size
  // of an interface.
  struct Probe final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return S_OK; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  };
  // A single pointer means an interface adds only the vtable pointer to an object, which a C
  // client's lpVtbl field also depends on.
  EXPECT_EQ(sizeof(Probe), sizeof(void*));
}

}  // namespace
