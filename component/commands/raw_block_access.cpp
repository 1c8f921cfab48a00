/*
 * Sends one NAND page read or write and chooses between a plain transfer and raw access from the
 * page's spare tag. Ordinary pages go straight to transfer. For system pages the encryption
 * register is read and its on bit cleared, then the ECC register is read and switched to the
 * strongest setting. After a short settle the page is sent with the raw-access bit, and both
 * registers are then written back to their first values. The order matters: no page goes out
 * unless both switches worked, and any path taken after the encryption write restores that
 * register.
 */
#include "component/commands/raw_block_access.h"

#include <optional>

#include "component/commands/command_constants.h"
#include "component/commands/method_modes.h"
#include "component/commands/register_read.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

namespace osprey::commands {
namespace {

using platform::scsi::Handle;
using platform::trace::debug;

constexpr uint8_t kOrdinaryIspBit = 0x40;
constexpr uint8_t kEncryptionOnBit = 0x01;
constexpr uint8_t kEccLowBit = 0x01;
constexpr uint8_t kMaxEccBit = 0x02;
constexpr uint32_t kRawModeSettleMs = 20;

// Compares only the three low bytes of the tag, lowest first, with the three characters of name;
// the fourth byte is ignored.
bool tag_is(uint32_t tag, const char (&name)[4]) {
  for (int i = 0; i < 3; ++i) {
    if (static_cast<char>(tag >> (8 * i)) != name[i])
      return false;
  }
  return true;
}

// Adds one trace when every try of read_register_byte failed.
std::optional<uint8_t> read_register(CVCommCMDControl& vendor, Handle handle, uint16_t address,
                                     bool reject_unread, const char* retry_text) {
  auto value = read_register_byte(vendor, handle, address, reject_unread, retry_text);
  if (!value)
    debug(method_text::kBlockRetryOver);
  return value;
}

int write_register(CVCommCMDControl& vendor, Handle handle, uint16_t address, uint8_t value) {
  return write_register_byte(vendor, handle, address, value);
}

// Flag 1 reads a page into data; any other flag writes data together with the spare tag and spare
// value.
int transfer(CVCommCMDControl& vendor, Handle handle, uint8_t flag, uint8_t cdb_byte7,
             uint8_t cdb_byte9, uint32_t spare_tag, uint16_t spare_value, uint32_t address,
             uint32_t length, uint8_t* data) {
  return flag == 1 ? vendor.BlockAccessRead(handle, mode::kPageRead, cdb_byte7, cdb_byte9, 0, 0,
                                            address, length, data)
                   : vendor.BlockAccessWrite(handle, mode::kPageWrite, cdb_byte7, cdb_byte9,
                                             spare_tag, spare_value, 0, 0, address, length, data);
}

}  // namespace

int ReadWriteBlock(CVCommCMDControl& vendor, Handle handle, uint8_t flag, uint8_t cdb_byte7,
                   uint8_t cdb_byte9, uint32_t spare_tag, uint16_t spare_value, uint32_t address,
                   uint32_t length, uint8_t* data) {
  const bool cis = tag_is(spare_tag, "CIS");
  const bool isp = tag_is(spare_tag, "ISP");
  // An ISP page is a system page only when bit 6 of C9 is clear; every CIS page is a system page.
  const bool system = cis || (isp && !(cdb_byte9 & kOrdinaryIspBit));
  // The bit is cleared for every ISP page before either path uses C9.
  if (isp)
    cdb_byte9 &= static_cast<uint8_t>(~kOrdinaryIspBit);
  if (!system)
    return transfer(vendor, handle, flag, cdb_byte7, cdb_byte9, spare_tag, spare_value, address,
                    length, data);

  const auto encryption =
      read_register(vendor, handle, mode::kEncryptionRegister, true, method_text::kRetryEncryption);
  // Nothing has been switched yet, so nothing needs restoring.
  if (!encryption)
    return 0;
  const auto restore_encryption = [&] {
    return write_register(vendor, handle, mode::kEncryptionRegister, *encryption);
  };
  // Once the scrambler may be off, every way out switches it back: leaving it
  // off would spoil later ordinary writes.
  if (!write_register(vendor, handle, mode::kEncryptionRegister,
                      static_cast<uint8_t>(*encryption & ~kEncryptionOnBit))) {
    restore_encryption();
    return 0;
  }
  const auto ecc = read_register(vendor, handle, mode::kEccSettingRegister, false,
                                 method_text::kRetryEccSetting);
  if (!ecc) {
    restore_encryption();
    return 0;
  }
  // A page sent while the drive may still scramble or use the weaker ECC
  // would be stored wrongly, so it goes out only after both writes worked.
  bool done = write_register(vendor, handle, mode::kEccSettingRegister,
                             static_cast<uint8_t>((*ecc & ~kEccLowBit) | kMaxEccBit));
  // The new ECC value clears the low bit and sets the max bit: a register holding 0x01 is written
  // as 0x02.
  if (done) {
    // A first tag byte of 'C' means a CIS page here, because only CIS and ISP tags reach this
    // path.
    if (static_cast<char>(spare_tag) == 'C')
      debug(method_text::kMaxEcc);
    platform::clock::sleep_ms(kRawModeSettleMs);
    // The raw-access bit is added to C9 only for this transfer.
    done =
        transfer(vendor, handle, flag, cdb_byte7, static_cast<uint8_t>(cdb_byte9 | kRawAccessBit),
                 spare_tag, spare_value, address, length, data);
  }
  // Both restores run even when the ECC switch or the transfer failed, and each writes back the
  // value read at the start.
  const bool encryption_restored = restore_encryption();
  const bool ecc_restored = write_register(vendor, handle, mode::kEccSettingRegister, *ecc);
  // Succeeds only if the transfer and both restores worked.
  return done && encryption_restored && ecc_restored ? 1 : 0;
}

}  // namespace osprey::commands
