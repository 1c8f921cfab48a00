/*
 * Checks the device access layer against a simulated PX720 and scripted devices. AccessDevice
 * opens the first supported device, performs one operation chosen by its code (register read or
 * write, a vendor request described by an eight-byte record, or a bare presence check) and closes
 * the handle again, while VDR_Test sends a record's request on a handle that is already open. The
 * tests pin the setup packets, what is copied into the record, which requests bump VDR_CMD_Cnt,
 * the trace lines, and how a device is chosen or found missing.
 */
#include "usbflash/usb_access.h"

#include <cerrno>

#include "common/px720/protocol.h"
#include "tests/usbflash/sim_fixture.h"

namespace usbflash::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UsbAccess : public SimFixture {};

struct RegisterCase {
  uint8_t code;
  uint16_t address;
  uint8_t value;
  uint8_t request_type;
  uint16_t w_value;
  uint16_t w_index;
};

TEST_F(UsbAccess, RegisterRequestsHaveTheirWireFormatAndCount) {
  auto px = attach_px720();
  px->set_reg(0x2AE4, 0x5A);
  // Register requests use request 0xE0, with the low address byte in the high byte of wValue, 0x01
  // (read) or 0x02 (write) in its low byte, and the high address byte in wIndex; e.g. a read of
  // 0x2AE4 gives wValue 0xE401 and wIndex 0x002A.
  const RegisterCase cases[] = {
      {kAccessReadRegister, 0x2AE4, 0, 0xC0, 0xE401, 0x002A},
      {kAccessWriteRegister, 0x2AE4, 0x77, 0x40, 0xE402, 0x002A},
      {kAccessReadRegister, 0x0003, 0, 0xC0, 0x0301, 0x0000},
      {kAccessReadRegister, 0x00F7, 0, 0xC0, 0xF701, 0x0000},
  };
  int32_t expected_count = 0;
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.address);
    bus_.clear_transfers();
    VendorRequestRecord record{};
    EXPECT_EQ(AccessDevice(record, c.code, c.address, c.value), 1);
    // Each successful register access adds exactly one to the global counter.
    EXPECT_EQ(VDR_CMD_Cnt, ++expected_count);
    auto sent = transfers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup.bmRequestType, c.request_type);
    EXPECT_EQ(sent[0].setup.bRequest, 0xE0);
    EXPECT_EQ(sent[0].setup.wValue, c.w_value);
    EXPECT_EQ(sent[0].setup.wIndex, c.w_index);
    EXPECT_EQ(sent[0].setup.wLength, 1);
    EXPECT_EQ(sent[0].timeout_ms, 1000);
    if (c.code == kAccessWriteRegister)
      EXPECT_THAT(sent[0].data, ElementsAre(c.value));
    else
      EXPECT_EQ(record[0], px->reg(c.address));
  }
  EXPECT_EQ(px->reg(0x2AE4), 0x77);
  // AccessDevice has closed its handle again by the time it returns.
  EXPECT_EQ(bus_.open_handles(), 0);
}

TEST_F(UsbAccess, RegisterReadTracesExactly) {
  attach_px720();
  VendorRequestRecord record{};
  ASSERT_EQ(AccessDevice(record, kAccessReadRegister, 0x00F7, 0), 1);
  // Opening traces the bus filename and the identity; 0x80 is what the simulated device holds at
  // 0x00F7.
  EXPECT_THAT(lines(), ElementsAre("\n---CALL: AccessDevice(2)---", "->dev->filename=002",
                                   "  success: device 2109:0102 opened",
                                   "CALL_Read_Register[0x00F7]\n", "  Register = 0x80"));
}

TEST_F(UsbAccess, FailedRegisterRequestsTraceAndLeaveTheByte) {
  attach_scripted([](const sim::UsbSetup&, uint8_t*) { return -EPIPE; });
  VendorRequestRecord record{0xAB};
  EXPECT_EQ(AccessDevice(record, kAccessReadRegister, 0x0003, 0), 0);
  EXPECT_EQ(record[0], 0xAB);
  EXPECT_EQ(AccessDevice(record, kAccessWriteRegister, 0x0015, 0x7F), 0);
  EXPECT_TRUE(capture_.has_debug("  Read_Reg_FAIL\n"));
  EXPECT_TRUE(capture_.has_debug("CALL Write_Register[0x0015]=0x7F\n"));
  EXPECT_TRUE(capture_.has_debug("  Write_Reg_FAIL\n"));
  // Failed requests are not counted, and the handle is still closed.
  EXPECT_EQ(VDR_CMD_Cnt, 0);
  EXPECT_EQ(bus_.open_handles(), 0);
}

TEST_F(UsbAccess, ARegisterReadThatMovesNoByteFails) {
  // A read that reports zero bytes fails like an error does.
  attach_scripted([](const sim::UsbSetup&, uint8_t*) { return 0; });
  VendorRequestRecord record{0xAB};
  EXPECT_EQ(AccessDevice(record, kAccessReadRegister, 0x00F7, 0), 0);
  EXPECT_EQ(record[0], 0xAB);
  EXPECT_TRUE(capture_.has_debug("  Read_Reg_FAIL\n"));
}

TEST_F(UsbAccess, VersionRequestAnswersIntoTheRecordFollowedByTheIdentity) {
  attach_px720();
  // Record layout: bmRequestType, bRequest, then wValue, wIndex and wLength, each low byte first.
  VendorRequestRecord record{0x80, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
  EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 1);
  // The four answer bytes replace record[0..3], then vendor and product IDs go high byte first
  // into record[4..7].
  EXPECT_THAT(record, ElementsAre(0x82, 0x08, 0x09, 0x01, 0x21, 0x09, 0x01, 0x02));
  auto sent = transfers();
  ASSERT_EQ(sent.size(), 1u);
  // The record says 0x80, yet the request goes out as 0xC0.
  EXPECT_EQ(sent[0].setup.bmRequestType, 0xC0);
  EXPECT_EQ(sent[0].setup.bRequest, 0xE2);
  EXPECT_EQ(sent[0].setup.wValue, 0x0001);
  EXPECT_EQ(sent[0].setup.wIndex, 0x0000);
  EXPECT_EQ(sent[0].setup.wLength, 4);
  EXPECT_EQ(sent[0].timeout_ms, 1000);
  EXPECT_EQ(VDR_CMD_Cnt, 1);
  EXPECT_THAT(capture_.out_lines(), ElementsAre("\nCALL_VDR_READ\n"));
}

TEST_F(UsbAccess, FailedVendorRequestStillGetsTheIdentity) {
  attach_scripted([](const sim::UsbSetup&, uint8_t*) { return -ETIMEDOUT; }, 0x17EF, 0x7212);
  VendorRequestRecord record{0x80, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
  EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 0);
  // The identity is written even when the request fails, and the first four bytes keep the
  // request's values.
  EXPECT_THAT(record, ElementsAre(0x80, 0xE2, 0x01, 0x00, 0x17, 0xEF, 0x72, 0x12));
  EXPECT_THAT(capture_.out_lines(), ElementsAre("\nCALL_VDR_READ\n", "  VDR_Test_FAIL\n"));
}

TEST_F(UsbAccess, VersionReadThatBringsTooFewBytesCarriesNoVersion) {
  using Rule = sim::Px720Faults::Rule;
  auto px = attach_px720();
  for (Rule::Action action : {Rule::Action::kNoData, Rule::Action::kShortData}) {
    // The rule makes the simulated device answer request 0xE2 with no data, or with fewer bytes
    // than asked.
    px->set_faults({.rules = {{action, 0xE2, 0}}});
    capture_.clear();
    VendorRequestRecord record{0x80, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
    EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 0);
    // The request's own bytes stay; they are no answer.
    EXPECT_THAT(record, ElementsAre(0x80, 0xE2, 0x01, 0x00, 0x21, 0x09, 0x01, 0x02));
    EXPECT_THAT(capture_.out_lines(), ElementsAre("\nCALL_VDR_READ\n", "  VDR_Test_FAIL\n"));
  }
}

TEST_F(UsbAccess, RestartRequestsGoOutWithoutDataAndAreNotCounted) {
  auto px = attach_px720();
  for (uint8_t request : {0xA0, 0xB0}) {
    // A host-to-device record with wLength 0 has no data stage.
    VendorRequestRecord record{0x00, request, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 1);
  }
  auto sent = transfers();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sent[i].setup.bmRequestType, 0x40);
    EXPECT_EQ(sent[i].setup.bRequest, i == 0 ? 0xA0 : 0xB0);
    EXPECT_EQ(sent[i].setup.wValue, 0);
    EXPECT_EQ(sent[i].setup.wIndex, 0);
    EXPECT_EQ(sent[i].setup.wLength, 0);
    EXPECT_EQ(sent[i].timeout_ms, 1000);
  }
  EXPECT_EQ(VDR_CMD_Cnt, 0);
  EXPECT_THAT(capture_.out_lines(), ElementsAre("\nCALL_VDR_WRITE\n", "\nCALL_VDR_WRITE\n"));
}

TEST_F(UsbAccess, VendorWriteCarriesTheRecordBytesAsData) {
  attach_scripted([](const sim::UsbSetup& s, uint8_t*) { return s.wLength; });
  auto handle = open();
  ASSERT_TRUE(handle);
  // wValue 0x1234 and wIndex 0x5678 come from the little-endian pairs, and the data sent is the
  // first wLength bytes of the record itself, here three.
  VendorRequestRecord record{0x00, 0x55, 0x34, 0x12, 0x78, 0x56, 0x03, 0x00};
  EXPECT_EQ(VDR_Test(record, *handle), 1);
  auto sent = transfers();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].setup.wValue, 0x1234);
  EXPECT_EQ(sent[0].setup.wIndex, 0x5678);
  EXPECT_THAT(sent[0].data, ElementsAre(0x00, 0x55, 0x34));
  // This write moved data, so it is counted, unlike the zero-length restart requests.
  EXPECT_EQ(VDR_CMD_Cnt, 1);
}

TEST_F(UsbAccess, ReadAnswersCopyOneToSevenBytesOnly) {
  attach_scripted([](const sim::UsbSetup& s, uint8_t* data) {
    for (int i = 0; i < s.wLength; ++i)
      data[i] = static_cast<uint8_t>(0xA0 + i);
    return static_cast<int>(s.wLength);
  });
  auto handle = open();
  ASSERT_TRUE(handle);
  VendorRequestRecord two{0x80, 0x10, 0, 0, 0, 0, 0x02, 0x00};
  EXPECT_EQ(VDR_Test(two, *handle), 1);
  // A two-byte answer overwrites only record[0..1].
  EXPECT_THAT(two, ElementsAre(0xA0, 0xA1, 0, 0, 0, 0, 0x02, 0x00));
  VendorRequestRecord eight{0x80, 0x10, 0, 0, 0, 0, 0x08, 0x00};
  EXPECT_EQ(VDR_Test(eight, *handle), 1);
  // An eight-byte answer would cover the whole record, so nothing is copied, yet the call still
  // returns 1.
  EXPECT_THAT(eight, ElementsAre(0x80, 0x10, 0, 0, 0, 0, 0x08, 0x00));
}

TEST_F(UsbAccess, RecordLongerThanItsDataStageIsRefusedUnsent) {
  attach_px720();
  // A length above 8 is refused before anything is sent, and the record stays as it was.
  for (uint16_t length : {9, 0x0100, 0xFFFF}) {
    VendorRequestRecord record = MakeVendorRequest(0x80, 0xE2, 1, 0, length);
    VendorRequestRecord before = record;
    auto handle = open();
    ASSERT_TRUE(handle);
    EXPECT_EQ(VDR_Test(record, *handle), 0);
    EXPECT_EQ(record, before);
  }
  EXPECT_THAT(transfers(), IsEmpty());
  EXPECT_EQ(capture_.out_lines().back(), "  VDR_Test_FAIL\n");
}

TEST_F(UsbAccess, PresenceTestSendsNothing) {
  attach_px720();
  VendorRequestRecord record{};
  EXPECT_EQ(AccessDevice(record, kAccessPresence, 0, 0), 1);
  EXPECT_THAT(transfers(), IsEmpty());
  // The device is opened once and closed without any transfer.
  EXPECT_EQ(bus_.opens(), 1);
  EXPECT_EQ(bus_.open_handles(), 0);
}

TEST_F(UsbAccess, NoSupportedDeviceMeansNothingOpened) {
  // 2109:0103 is not a supported pair, so no open is attempted.
  attach_scripted([](const sim::UsbSetup&, uint8_t*) { return 0; }, 0x2109, 0x0103);
  VendorRequestRecord record{};
  EXPECT_EQ(AccessDevice(record, kAccessPresence, 0, 0), 0);
  EXPECT_THAT(lines(),
              ElementsAre("\n---CALL: AccessDevice(FF)---", "  error opening device Fail"));
  EXPECT_EQ(bus_.opens(), 0);
  // LastDeviceIdentity reads zero after a search that finds nothing.
  EXPECT_EQ(LastDeviceIdentity.vendor_id, 0);
  EXPECT_EQ(LastDeviceIdentity.product_id, 0);
}

TEST_F(UsbAccess, FailedOpenIsNoDevice) {
  attach_px720();
  // The device matches but its open fails, which is reported the same way as no device.
  bus_.fail_next_opens(1);
  VendorRequestRecord record{};
  EXPECT_EQ(AccessDevice(record, kAccessPresence, 0, 0), 0);
  EXPECT_TRUE(capture_.has_debug("  error opening device Fail"));
}

TEST_F(UsbAccess, FirstSupportedDeviceInBusOrderWins) {
  auto other =
      std::make_shared<sim::Px720>(sim::Px720Options{.vendor_id = 0x0800, .product_id = 0x0800});
  // This device is unsupported and never opened, so its answer can be null.
  bus_.attach(1, 3, std::make_shared<ScriptedDevice>(0x2109, 0x0103, nullptr));
  bus_.attach(1, 4, other);
  // Matching follows attach order, not address: 0800:0800 at address 4 wins though the PX720 sits
  // at address 2.
  attach_px720();  // 001/002, but after the others in the list
  VendorRequestRecord record{};
  EXPECT_EQ(AccessDevice(record, kAccessPresence, 0, 0), 1);
  EXPECT_TRUE(capture_.has_debug("->dev->filename=004"));
  EXPECT_TRUE(capture_.has_debug("  success: device 0800:0800 opened"));
  EXPECT_EQ(LastDeviceIdentity.vendor_id, 0x0800);
}

TEST_F(UsbAccess, DownloadEntryRefusesOtherModesAfterOpening) {
  attach_px720();
  // Mode 2 still opens and traces the device, then returns 0 without sending anything.
  EXPECT_EQ(Libusb_FW_DL(2, wpath("fw.bin"), 0), 0);
  EXPECT_THAT(lines(), ElementsAre("---CALL: Libusb_FW_DL(0) Mode:2---", "->dev->filename=002",
                                   "\tsuccess: device 2109:0102 opened"));
  EXPECT_THAT(transfers(), IsEmpty());
  EXPECT_EQ(bus_.opens(), 1);
  EXPECT_EQ(bus_.open_handles(), 0);
}

TEST_F(UsbAccess, DownloadEntryWithoutDeviceIsSilent) {
  // With no device, only the entry line is traced.
  EXPECT_EQ(Libusb_FW_DL(1, wpath("fw.bin"), 0), 0);
  EXPECT_THAT(lines(), ElementsAre("---CALL: Libusb_FW_DL(0) Mode:1---"));
}

}  // namespace
}  // namespace usbflash::testing
