/*
 * Models an SPI NOR flash in which every operation is a command byte plus a flag saying whether
 * the controller has released write protection. A write-enable latch is consumed by each accepted
 * program, erase or status write. The block-protect bits set at power-up refuse program and erase
 * until a status write zeroes the register. A chip erase sets busy and finishes only after a
 * configured number of read_status polls. While busy, write enable, status write, erase and
 * program are ignored, but read is not. Faults mask bits on read or make program drop its data.
 */
#include "sim/px720/spi_nor_flash.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint8_t kCmdWriteEnable = 0x06;
constexpr uint8_t kCmdWriteStatus = 0x01;
constexpr uint8_t kCmdEnableWriteStatus = 0x50;
constexpr uint8_t kCmdReadData = 0x03;
constexpr uint8_t kCmdReadStatus = 0x05;
constexpr uint8_t kCmdProgram = 0x02;
constexpr uint8_t kCmdProgramSst = 0xAF;
constexpr uint8_t kCmdEraseC7 = 0xC7;
constexpr uint8_t kCmdErase60 = 0x60;
constexpr uint8_t kCmdEraseAtmel = 0x62;
constexpr uint32_t kPageSize = 256;

struct KindName {
  FlashChipKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {FlashChipKind::kGeneric, "generic"},
    {FlashChipKind::kSst, "sst"},
    {FlashChipKind::kAtmel, "atmel"},
};

}  // namespace

// A kind missing from the table falls back to "generic".
const char* to_string(FlashChipKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind)
      return k.name;
  return "generic";
}

// The match is exact and case-sensitive, and `kind` is left untouched when nothing matches.
bool flash_chip_kind_from_string(const std::string& text, FlashChipKind& kind) {
  for (const KindName& k : kKindNames)
    if (text == k.name) {
      kind = k.kind;
      return true;
    }
  return false;
}

// Starts fully erased with the block-protect bits set, so a status write is needed before anything
// can be programmed.
SpiNorFlash::SpiNorFlash(FlashChipKind kind) : kind_(kind), bytes_(kSize, 0xFF) {}

bool SpiNorFlash::understands_erase(uint8_t command) const {
  switch (kind_) {
    case FlashChipKind::kGeneric:
      return command == kCmdEraseC7 || command == kCmdErase60;
    case FlashChipKind::kSst:
      return command == kCmdErase60;
    case FlashChipKind::kAtmel:
      return command == kCmdEraseAtmel;
  }
  return false;
}

uint8_t SpiNorFlash::program_command() const {
  return kind_ == FlashChipKind::kSst ? kCmdProgramSst : kCmdProgram;
}

void SpiNorFlash::write_enable(uint8_t command) {
  if (command == kCmdWriteEnable && !busy())
    status_ |= kStatusWriteEnable;
}

void SpiNorFlash::write_status(uint8_t command, bool writable) {
  if (busy())
    return;
  // On SST the 0x50 arming is consumed by the next status write attempt, even when that attempt is
  // then refused for lack of `writable`.
  if (command == kCmdEnableWriteStatus && kind_ == FlashChipKind::kSst) {
    status_write_enabled_ = true;
    return;
  }
  if (command != kCmdWriteStatus)
    return;
  // SST parts take the status write only right after 0x50; the others after write enable.
  bool enabled =
      kind_ == FlashChipKind::kSst ? status_write_enabled_ : (status_ & kStatusWriteEnable) != 0;
  status_write_enabled_ = false;
  if (!enabled || !writable)
    return;
  // The controller sends no value with the command: the register becomes 0.
  status_ = 0;
}

void SpiNorFlash::chip_erase(uint8_t command, bool writable) {
  if (busy() || !understands_erase(command))
    return;
  if (!(status_ & kStatusWriteEnable) || !writable || (status_ & kStatusBlockProtect))
    return;
  status_ |= kStatusBusy;
  erase_polls_left_ = erase_busy_polls_;
  // With erase_busy_polls_ set to 0 the erase completes here, and the first status read already
  // shows idle.
  if (erase_polls_left_ == 0) {
    std::fill(bytes_.begin(), bytes_.end(), 0xFF);
    status_ &= static_cast<uint8_t>(~(kStatusBusy | kStatusWriteEnable));
  }
}

uint8_t SpiNorFlash::read_status(uint8_t command) {
  if (command != kCmdReadStatus)
    return 0xFF;
  uint8_t value = status_;
  // The value returned is taken before this poll's effect. With 3 polls, polls one to three all
  // report busy, the erase lands during the third, and the fourth reports idle. A wrong command
  // byte returns 0xFF and does not advance the erase.
  if (busy() && erase_polls_left_ > 0 && --erase_polls_left_ == 0) {
    std::fill(bytes_.begin(), bytes_.end(), 0xFF);
    status_ &= static_cast<uint8_t>(~(kStatusBusy | kStatusWriteEnable));
  }
  return value;
}

void SpiNorFlash::read(uint8_t command, uint16_t address, uint8_t* data, size_t length) const {
  for (size_t i = 0; i < length; ++i) {
    // Addresses wrap at 16 bits. A wrong command reads 0xFF, and stuck-low bits are masked in
    // either case.
    uint16_t at = static_cast<uint16_t>(address + i);
    uint8_t value = command == kCmdReadData ? bytes_[at] : 0xFF;
    auto stuck = faults_.stuck_low_bits.find(at);
    if (stuck != faults_.stuck_low_bits.end())
      value &= static_cast<uint8_t>(~stuck->second);
    data[i] = value;
  }
}

void SpiNorFlash::program(uint8_t command, uint16_t address, const uint8_t* data, size_t length,
                          bool writable) {
  if (busy() || command != program_command())
    return;
  if (!(status_ & kStatusWriteEnable) || !writable || (status_ & kStatusBlockProtect))
    return;
  // The latch is consumed before the lying-program check, so a lying program looks exactly like a
  // real one from the status register.
  status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
  if (faults_.lying_program)
    return;
  // Programming only clears bits, and wraps within its page as real parts do.
  uint32_t page = address & ~(kPageSize - 1);
  for (size_t i = 0; i < length; ++i) {
    uint32_t at = page + ((address + i) & (kPageSize - 1));
    bytes_[at % kSize] &= data[i];
  }
}

}  // namespace sim
