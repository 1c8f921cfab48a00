/*
 * Exercises the SPI flash helpers over a scripted device: the exact setup packet and timeout each
 * helper sends, where read data lands, which calls bump the global request counter, how failures
 * trace and return 0, and how the ready wait polls the status register. Each test opens the single
 * attached device through the fixture and calls the helpers on that handle.
 */
#include "usbflash/spi_flash.h"

#include <cerrno>

#include "tests/usbflash/sim_fixture.h"
#include "usbflash/spi_command_table.h"

namespace usbflash::testing {
namespace {

using ::testing::ElementsAre;

class SpiFlash : public SimFixture {
 protected:
  // A device that accepts every request, answering reads with `fill`.
  void attach_accepting(uint8_t fill = 0x00) {
    // Bit 7 of bmRequestType marks a device-to-host request, and only those get filled; returning
    // wLength makes every request look complete.
    attach_scripted([fill](const sim::UsbSetup& s, uint8_t* data) {
      if (s.bmRequestType & 0x80)
        std::fill(data, data + s.wLength, fill);
      return static_cast<int>(s.wLength);
    });
  }
};

// One helper call plus the single setup packet and timeout it must produce.
struct WireCase {
  const char* name;
  std::function<int32_t(platform::usb::Handle&)> call;
  uint8_t request_type, request;
  uint16_t value, index, length;
  int timeout_ms;
};

TEST_F(SpiFlash, RequestsHaveTheirWireFormat) {
  attach_accepting();
  auto handle = open();
  ASSERT_TRUE(handle);
  uint8_t buffer[64] = {};
  uint8_t status = 0;
  const auto& row0 = SpiCommandTable[0];
  const auto& row1 = SpiCommandTable[1];
  // Reads and programs put the command in the low byte of wValue and the low address byte in its
  // high byte, with the high address byte in the low byte of wIndex under 0x01; e.g. 0xBFE0 gives
  // wValue 0xE003 and wIndex 0x01BF. Chip erase waits 5000 ms, the others 1000 ms.
  const WireCase cases[] = {
      {"write enable", [&](auto& h) { return SPI_WriteEN(h, row0.write_enable); }, 0x40, 0xD4,
       0x0006, 0, 0, 1000},
      {"chip erase", [&](auto& h) { return SPI_Chip_Erase(h, row0.chip_erase); }, 0x40, 0xD1,
       0x00C7, 0, 0, 5000},
      {"write status", [&](auto& h) { return SPI_WriteSTS(h, 0x50); }, 0x40, 0xD8, 0x0050, 0, 0,
       1000},
      {"read status", [&](auto& h) { return SPI_Read_Status(h, row0.read_status, status); }, 0xC0,
       0xC2, 0x0005, 0, 1, 1000},
      {"read at 0",
       [&](auto& h) { return SPI_Read_Data(h, 0x0000, row0.read_data, buffer, 0, 32); }, 0xC0, 0xC4,
       0x0003, 0x0100, 32, 1000},
      {"read at 0xBFE0",
       [&](auto& h) { return SPI_Read_Data(h, 0xBFE0, row0.read_data, buffer, 0, 32); }, 0xC0, 0xC4,
       0xE003, 0x01BF, 32, 1000},
      {"read at 0x1240",
       [&](auto& h) { return SPI_Read_Data(h, 0x1240, row0.read_data, buffer, 0, 32); }, 0xC0, 0xC4,
       0x4003, 0x0112, 32, 1000},
      {"program row 1 at 0x20",
       [&](auto& h) { return SPI_Write_Data(h, 0x0020, row1.program, buffer, 32); }, 0x40, 0xDC,
       0x20AF, 0x0100, 32, 1000},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first lets each case be checked as exactly one transfer.
    bus_.clear_transfers();
    // Success is reported as 1, not as a byte count.
    EXPECT_EQ(c.call(*handle), 1);
    auto sent = transfers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup.bmRequestType, c.request_type);
    EXPECT_EQ(sent[0].setup.bRequest, c.request);
    EXPECT_EQ(sent[0].setup.wValue, c.value);
    EXPECT_EQ(sent[0].setup.wIndex, c.index);
    EXPECT_EQ(sent[0].setup.wLength, c.length);
    EXPECT_EQ(sent[0].timeout_ms, c.timeout_ms);
  }
}

TEST_F(SpiFlash, ReadLandsAtTheBufferOffset) {
  attach_accepting(0x5A);
  auto handle = open();
  uint8_t buffer[8] = {};
  // The two arguments after the buffer are its offset and the length, so bytes 4 and 5 get the
  // fill and the rest stays zero.
  EXPECT_EQ(SPI_Read_Data(*handle, 0x10, 0x03, buffer, 4, 2), 1);
  EXPECT_THAT(buffer, ElementsAre(0, 0, 0, 0, 0x5A, 0x5A, 0, 0));
}

TEST_F(SpiFlash, OnlyTransfersThatMoveDataAreCounted) {
  attach_accepting();
  auto handle = open();
  uint8_t status = 0;
  uint8_t buffer[32] = {};
  SPI_WriteEN(*handle, 0x06);
  SPI_Chip_Erase(*handle, 0xC7);
  SPI_WriteSTS(*handle, 0x01);
  EXPECT_EQ(VDR_CMD_Cnt, 0);
  SPI_Read_Status(*handle, 0x05, status);
  SPI_Read_Data(*handle, 0, 0x03, buffer, 0, 32);
  SPI_Write_Data(*handle, 0, 0x02, buffer, 32);
  // Only the status read, data read and data write are counted, one each.
  EXPECT_EQ(VDR_CMD_Cnt, 3);
}

TEST_F(SpiFlash, FailuresTraceTheirLineAndWriteStatusStillSettles) {
  attach_scripted([](const sim::UsbSetup&, uint8_t*) { return -EPIPE; });
  auto handle = open();
  uint8_t status = 0x33;
  uint8_t buffer[32] = {};
  EXPECT_EQ(SPI_WriteEN(*handle, 0x06), 0);
  EXPECT_EQ(SPI_Chip_Erase(*handle, 0xC7), 0);
  EXPECT_EQ(SPI_WriteSTS(*handle, 0x01), 0);
  // Write status still sleeps 1000 ms on the virtual clock after failing.
  EXPECT_EQ(clock_.slept_ms(), 1000u);
  EXPECT_EQ(SPI_Read_Status(*handle, 0x05, status), 0);
  // A failed status read leaves the caller's byte unchanged.
  EXPECT_EQ(status, 0x33);
  EXPECT_EQ(SPI_Read_Data(*handle, 0, 0x03, buffer, 0, 32), 0);
  EXPECT_EQ(SPI_Write_Data(*handle, 0, 0x02, buffer, 32), 0);
  // The first line comes from opening the device; the status read and the data read share one
  // error text.
  EXPECT_THAT(lines(),
              ElementsAre("->dev->filename=002", "\tSPI_WriteEN_Error", "\tSPI_Chip_Erase_Error",
                          "\tSPI_WriteSTS_Error", "\tSPI_Read_Error", "\tSPI_Read_Error",
                          "\tSPI_Write_Data_Error"));
}

struct WaitCase {
  const char* name;
  std::vector<int> polls;  // status byte; -1: no data byte; -2: failed request; repeats the last
  int32_t result;
  size_t transfers;
  uint64_t sleeps;
  const char* trace;  // nullptr: no Wait_Cnt line
};

TEST_F(SpiFlash, WaitReadyNeedsTwoReadyPollsInARow) {
  // Success needs two ready polls in a row, with a 500 ms sleep after each poll that doesn't end
  // the wait, so success after n polls sleeps n - 1 times. 0x02 keeps the wait going while 0x7C
  // counts as ready. A failed request ends it at once with 0, a poll with no byte counts as not
  // ready, and after 30000 polls it gives up. Wait_Cnt is traced for 4 sleeps but not for 1 or 2.
  const WaitCase cases[] = {
      {"busy ready busy ready ready", {0x01, 0x00, 0x03, 0x00, 0x00}, 1, 5, 4, "  Wait_Cnt=4\n"},
      {"ready ready", {0x00, 0x00}, 1, 2, 1, nullptr},
      {"write latch then ready", {0x02, 0x7C, 0x00}, 1, 3, 2, nullptr},
      {"failed poll", {0x00, -2}, 0, 2, 1, nullptr},
      {"always busy", {0x01}, 0, 30000, 30000, "  Wait_Cnt=30000\n"},
      {"never any data", {-1}, 0, 30000, 30000, "  Wait_Cnt=30000\n"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty bus with recording off keeps the 30000-poll cases from storing every transfer.
    bus_.detach_all();
    bus_.set_recording(false);
    size_t poll = 0;
    attach_scripted([&](const sim::UsbSetup&, uint8_t* data) {
      // The index clamps to the last entry, so one value can stand for an endless run.
      int v = c.polls[std::min(poll++, c.polls.size() - 1)];
      if (v == -2)
        return -ETIMEDOUT;
      if (v == -1)
        return 0;
      data[0] = static_cast<uint8_t>(v);
      return 1;
    });
    auto handle = open();
    // A fresh clock scoped to this case replaces the fixture's, so sleep counts start at zero.
    platform::clock::VirtualClock clock;
    platform::clock::ScopedClock scope(clock);
    // Cleared after opening, so only the wait's own trace is checked.
    capture_.clear();
    EXPECT_EQ(SPI_Wait_Ready(*handle, 0x05), c.result);
    EXPECT_EQ(poll, c.transfers);
    EXPECT_EQ(clock.sleep_calls(), c.sleeps);
    EXPECT_EQ(clock.slept_ms(), c.sleeps * 500);
    std::string text = capture_.debug_text();
    if (c.trace)
      EXPECT_TRUE(capture_.has_debug(c.trace)) << text;
    else
      EXPECT_EQ(text.find("Wait_Cnt"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace usbflash::testing
