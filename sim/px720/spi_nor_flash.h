#pragma once
// An SPI NOR flash as the controller drives it: status register with busy
// and write-enable bits, block protection, chip erase that stays busy for a
// number of status polls, and program that only clears bits. Each chip kind
// understands its own command bytes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

enum class FlashChipKind {
  kGeneric,  // erase 0xC7 or 0x60, program 0x02
  kSst,      // erase 0x60, program 0xAF, status write needs 0x50 first
  kAtmel,    // erase 0x62, program 0x02
};

const char* to_string(FlashChipKind kind);
bool flash_chip_kind_from_string(const std::string& text, FlashChipKind& kind);

class SpiNorFlash {
 public:
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint8_t kStatusBusy = 0x01;
  static constexpr uint8_t kStatusWriteEnable = 0x02;
  static constexpr uint8_t kStatusBlockProtect = 0x1C;

  struct Faults {
    std::map<uint16_t, uint8_t> stuck_low_bits;  // address -> bits that always read 0
    bool lying_program = false;                  // program acknowledged, nothing stored
  };

  explicit SpiNorFlash(FlashChipKind kind = FlashChipKind::kGeneric);

  void set_kind(FlashChipKind kind) { kind_ = kind; }
  void set_erase_busy_polls(uint32_t polls) { erase_busy_polls_ = polls; }

  // Commands; `writable` is false while the controller holds write protection.
  void write_enable(uint8_t command);
  void write_status(uint8_t command, bool writable);
  void chip_erase(uint8_t command, bool writable);
  uint8_t read_status(uint8_t command);  // one poll; moves a running erase on
  void read(uint8_t command, uint16_t address, uint8_t* data, size_t length) const;
  void program(uint8_t command, uint16_t address, const uint8_t* data, size_t length,
               bool writable);

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t status() const { return status_; }
  void set_status(uint8_t status) { status_ = status; }
  Faults& faults() { return faults_; }

 private:
  bool understands_erase(uint8_t command) const;
  uint8_t program_command() const;
  bool busy() const { return status_ & kStatusBusy; }

  FlashChipKind kind_;
  std::vector<uint8_t> bytes_;
  uint8_t status_ = kStatusBlockProtect;
  bool status_write_enabled_ = false;  // SST: 0x50 seen
  uint32_t erase_busy_polls_ = 3;
  uint32_t erase_polls_left_ = 0;
  Faults faults_;
};

}  // namespace sim
