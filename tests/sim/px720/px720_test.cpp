/*
 * Drives the simulated controller through the real usbflash access and SPI routines on a simulated
 * bus. Fixture helpers wrap register reads and writes, vendor requests, the restart sequence,
 * version queries and status polls. The tests cover how the controller identifies itself and its
 * ready bit, which only clears after restarts sent with the right key. They also cover flash write
 * protection, busy polling and bit-clearing programs, per-chip command sets, and versions taken
 * from the image layout. The remaining tests cover injected transfer faults and a JSON round trip
 * of the whole controller state.
 */
#include "sim/px720/px720.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/px720/image_layout.h"
#include "common/px720/protocol.h"
#include "tests/usbflash/sim_fixture.h"
#include "usbflash/restart_key.h"
#include "usbflash/spi_flash.h"

namespace usbflash::testing {
namespace {

using ::testing::ElementsAre;

class Px720Sim : public SimFixture {
 protected:
  // Each helper expects AccessDevice to return 1, and the register byte comes back in record[0].
  uint8_t read_reg(uint16_t address) {
    VendorRequestRecord record{};
    EXPECT_EQ(AccessDevice(record, kAccessReadRegister, address, 0), 1);
    return record[0];
  }
  void write_reg(uint16_t address, uint8_t value) {
    VendorRequestRecord record{};
    EXPECT_EQ(AccessDevice(record, kAccessWriteRegister, address, value), 1);
  }
  void request(uint8_t code) {
    VendorRequestRecord record{0x00, code, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 1);
  }
  // A restart writes the four key bytes into the key registers, then sends request 0xA0 followed
  // by 0xB0.
  void restart(const std::array<uint8_t, 4>& key) {
    for (size_t i = 0; i < key.size(); ++i)
      write_reg(px720::kRestartKeyRegisters[i], key[i]);
    request(0xA0);
    request(0xB0);
  }
  BinVersion version() {
    // A vendor IN request 0xE2 with value 1 and length 4; the answer overwrites the first four
    // bytes of the record.
    VendorRequestRecord record{0x80, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
    EXPECT_EQ(AccessDevice(record, kAccessVendorRequest, 0, 0), 1);
    return {record[0], record[1], record[2], record[3]};
  }
  uint8_t status(platform::usb::Handle& h) {
    // Preset to 0xEE so that a poll which returns no byte is visible to the caller.
    uint8_t s = 0xEE;
    EXPECT_EQ(SPI_Read_Status(h, 0x05, s), 1);
    return s;
  }
};

TEST_F(Px720Sim, DefaultControllerIdentifiesAndReportsItsFirmware) {
  bus_.attach(1, 2, std::shared_ptr<sim::Px720>(sim::Px720::make_default()));
  VendorRequestRecord record{};
  EXPECT_EQ(AccessDevice(record, kAccessPresence, 0, 0), 1);
  EXPECT_EQ(LastDeviceIdentity.vendor_id, 0x2109);
  EXPECT_EQ(LastDeviceIdentity.product_id, 0x0102);
  EXPECT_EQ(version(), (BinVersion{0x82, 0x08, 0x09, 0x01}));
}

TEST_F(Px720Sim, ReadyBitClearsAfterTheConfiguredRestartsWithTheKey) {
  auto px = attach_px720({.restarts_needed = 2});
  // Bit 0x80 of register 0x00F7 is the ready bit under test; it starts set.
  EXPECT_EQ(read_reg(0x00F7) & 0x80, 0x80);
  restart({0x00, 0x00, 0x00, 0x00});  // wrong key
  request(0xB0);                      // 0xB0 alone
  // Neither a wrong key nor a lone 0xB0 counts as a restart.
  EXPECT_EQ(px->restarts_seen(), 0u);
  restart(RestartKey());
  EXPECT_EQ(read_reg(0x00F7) & 0x80, 0x80);
  write_reg(0x00F7, 0x00);  // the host cannot clear it
  EXPECT_EQ(read_reg(0x00F7) & 0x80, 0x80);
  restart(RestartKey());
  EXPECT_EQ(px->restarts_seen(), 2u);
  EXPECT_EQ(read_reg(0x00F7) & 0x80, 0);
}

TEST_F(Px720Sim, FlashRefusesEraseAndProgramUntilWriteProtectionIsReleased) {
  auto px = attach_px720();
  const std::vector<uint8_t> before = px->flash();
  auto h = open();
  uint8_t zeros[32] = {};
  SPI_WriteEN(*h, 0x06);
  SPI_WriteSTS(*h, 0x01);
  // Without releasing protection first, the status write leaves protection in place, so the erase
  // and program that follow leave the flash unchanged.
  EXPECT_EQ(status(*h), 0x1E);  // still protected, latch still set
  SPI_Chip_Erase(*h, 0xC7);
  SPI_Write_Data(*h, 0x0000, 0x02, zeros, 32);
  EXPECT_EQ(px->flash(), before);

  // Writing 0x44 to register 0x0003 releases write protection, so the next status write can clear
  // the status.
  ASSERT_EQ(Write_Register(*h, 0x0003, 0x44), 1);
  SPI_WriteSTS(*h, 0x01);
  EXPECT_EQ(status(*h), 0x00);
  SPI_WriteEN(*h, 0x06);
  SPI_Chip_Erase(*h, 0xC7);
  std::vector<uint8_t> polls;
  for (int i = 0; i < 5; ++i)
    polls.push_back(status(*h));
  // The default options keep the chip busy for three status polls after an erase.
  EXPECT_THAT(polls, ElementsAre(0x03, 0x03, 0x03, 0x00, 0x00));
  // A finished erase leaves all 64 KiB at 0xFF.
  EXPECT_EQ(px->flash(), std::vector<uint8_t>(0x10000, 0xFF));

  // Programming clears bits only, and needs write enable each time.
  const uint8_t first[2] = {0xF0, 0x3C};
  const uint8_t second[2] = {0x0F, 0xFF};
  SPI_WriteEN(*h, 0x06);
  SPI_Write_Data(*h, 0x1240, 0x02, first, 2);
  SPI_Write_Data(*h, 0x1240, 0x02, second, 2);  // no write enable: ignored
  SPI_WriteEN(*h, 0x06);
  SPI_Write_Data(*h, 0x1240, 0x02, second, 2);
  // Programs AND into the flash: 0xF0 & 0x0F gives 0x00, while 0x3C & 0xFF keeps 0x3C.
  EXPECT_EQ(px->flash()[0x1240], 0x00);
  EXPECT_EQ(px->flash()[0x1241], 0x3C);
}

// One row per chip, giving the erase and program opcodes to send, whether 0x50 must come before
// the status write, and whether the byte should land.
struct ChipCase {
  sim::FlashChipKind chip;
  uint8_t erase;
  uint8_t program;
  bool needs_enable_write_status;
  bool takes_it;
};

TEST_F(Px720Sim, EachChipUnderstandsOnlyItsOwnCommands) {
  const ChipCase cases[] = {
      {sim::FlashChipKind::kGeneric, 0xC7, 0x02, false, true},
      {sim::FlashChipKind::kGeneric, 0x60, 0x02, false, true},
      {sim::FlashChipKind::kGeneric, 0x62, 0xAF, false, false},
      {sim::FlashChipKind::kSst, 0x60, 0xAF, true, true},
      {sim::FlashChipKind::kSst, 0xC7, 0x02, true, false},
      {sim::FlashChipKind::kSst, 0x60, 0xAF, false, false},  // status write without 0x50
      {sim::FlashChipKind::kAtmel, 0x62, 0x02, false, true},
      {sim::FlashChipKind::kAtmel, 0xC7, 0x02, false, false},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(std::string(sim::to_string(c.chip)) + " erase " + std::to_string(c.erase));
    bus_.detach_all();
    // No busy polls are set, so each command takes effect at once, and setting register 0x0003
    // directly releases protection.
    auto px = attach_px720({.chip = c.chip, .erase_busy_polls = 0});
    px->set_reg(0x0003, 0x44);
    auto h = open();
    SPI_WriteEN(*h, 0x06);
    if (c.needs_enable_write_status)
      SPI_WriteSTS(*h, 0x50);
    SPI_WriteSTS(*h, 0x01);
    SPI_WriteEN(*h, 0x06);
    SPI_Chip_Erase(*h, c.erase);
    const uint8_t data[1] = {0x12};
    SPI_WriteEN(*h, 0x06);
    SPI_Write_Data(*h, 0x0000, c.program, data, 1);
    // Success needs both the erase (byte 1 back at 0xFF) and the program (byte 0 at 0x12).
    EXPECT_EQ(px->flash()[0x0000] == 0x12 && px->flash()[0x0001] == 0xFF, c.takes_it);
  }
}

TEST_F(Px720Sim, VersionFollowsTheImageLayoutInFlash) {
  auto px = attach_px720();
  std::vector<uint8_t> flash(0x10000, 0x00);
  // With only these two bytes set, the version reads 82.07.00.00.
  flash[0x4000] = 0x82;
  flash[0x4001] = 0x07;
  px->set_flash(flash);
  EXPECT_EQ(version(), (BinVersion{0x82, 0x07, 0x00, 0x00}));
  flash[0x100F] = 0x09;
  flash[0x1010] = 0x21;
  // Once 0x100F and 0x1010 hold 0x09 and 0x21, the version follows byte 0x1003 instead, with the
  // rest zero.
  flash[0x1003] = 0x90;
  px->set_flash(flash);
  EXPECT_EQ(version(), (BinVersion{0x90, 0x00, 0x00, 0x00}));
}

TEST_F(Px720Sim, FaultsStallStarveAndDisconnect) {
  using Rule = sim::Px720Faults::Rule;
  auto px = attach_px720();
  auto h = open();
  uint8_t value = 0;
  // The stall rule on 0xE0 makes only the second register read fail, and the no-data rule on 0xC2
  // makes status reads return no byte.
  px->set_faults({.rules = {{Rule::Action::kStall, 0xE0, 2}, {Rule::Action::kNoData, 0xC2, 0}}});
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 1);
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 0);
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 1);
  uint8_t s = 0x55;
  EXPECT_EQ(SPI_Read_Status(*h, 0x05, s), 1);
  EXPECT_EQ(s, 0x55);  // no byte came

  // After two transfers the device disconnects, so the third read fails and its transfer is logged
  // with -ENODEV.
  px->set_faults({.rules = {}, .disconnect_after = 2});
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 1);
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 1);
  EXPECT_EQ(Read_Register(*h, 0x0003, value), 0);
  EXPECT_EQ(transfers().back().result, -ENODEV);
}

TEST_F(Px720Sim, StateSurvivesAJsonRoundTrip) {
  auto px = attach_px720({.vendor_id = 0x17EF,
                          .product_id = 0x7211,
                          .chip = sim::FlashChipKind::kAtmel,
                          .erase_busy_polls = 9,
                          .restarts_needed = 3,
                          .restart_key = {1, 2, 3, 4}});
  px->set_reg(0x0003, 0x44);
  px->set_reg(0x2AE2, 0x01);
  std::vector<uint8_t> flash = px->flash();
  flash[0x0100] = 0x00;
  px->set_flash(flash);
  px->set_flash_status(0x00);

  // Dumping to text and parsing it again makes the state pass through real JSON.
  nlohmann::json state = nlohmann::json::parse(px->to_json().dump());
  sim::Px720 copy;
  copy.from_json(state);
  EXPECT_EQ(copy.flash(), px->flash());
  EXPECT_EQ(copy.registers(), px->registers());
  EXPECT_EQ(copy.flash_status(), 0x00);
  EXPECT_EQ(copy.options().vendor_id, 0x17EF);
  EXPECT_EQ(copy.options().product_id, 0x7211);
  EXPECT_EQ(copy.options().chip, sim::FlashChipKind::kAtmel);
  EXPECT_EQ(copy.options().erase_busy_polls, 9u);
  EXPECT_EQ(copy.options().restarts_needed, 3u);
  EXPECT_THAT(copy.options().restart_key, ElementsAre(1, 2, 3, 4));
  // The ready bit stays set because no restarts were sent before saving.
  EXPECT_EQ(copy.reg(0x00F7) & 0x80, 0x80);
  // The descriptor is rebuilt from the restored options, so it carries the saved product ID.
  EXPECT_EQ(platform::usb::parse_device_descriptor(copy.device_descriptor()).idProduct, 0x7211);
}

}  // namespace
}  // namespace usbflash::testing
