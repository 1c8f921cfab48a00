#pragma once
// Simulated PX720 controller: registers, ready bit and restart, the version
// request, and the SPI requests against an SPI NOR flash model, with fault
// injection. State is public through accessors so a simulated machine can
// persist and restore it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/px720/protocol.h"
#include "sim/core/usb_device_model.h"
#include "sim/px720/spi_nor_flash.h"

namespace sim {

struct Px720Options {
  uint16_t vendor_id = 0x2109;
  uint16_t product_id = 0x0102;
  FlashChipKind chip = FlashChipKind::kGeneric;
  // Status polls for which a chip erase stays busy.
  uint32_t erase_busy_polls = 3;
  // Restart sequences (key, 0xA0, 0xB0) needed before register 0xF7 bit 7 clears.
  uint32_t restarts_needed = 1;
  std::array<uint8_t, 4> restart_key = px720::kDefaultRestartKey;
};

// Faults, counted over the control transfers this device received (1-based).
struct Px720Faults {
  struct Rule {
    // kShortData: answers, but moves one byte less than asked.
    enum class Action { kStall, kNoData, kShortData };
    Action action = Action::kStall;
    int request = -1;         // bRequest to match; -1: any
    uint32_t occurrence = 0;  // the n-th matching transfer; 0: every one
  };
  std::vector<Rule> rules;
  uint32_t disconnect_after =
      0;  // after this many transfers every one fails with -ENODEV; 0: never
};

class Px720 final : public UsbDeviceModel {
 public:
  explicit Px720(Px720Options options = {});

  // The default controller: 0x2109:0x0102, generic flash chip, holding a
  // synthetic firmware that reports 82.08.09.01.
  static std::unique_ptr<Px720> make_default();

  std::vector<uint8_t> device_descriptor() const override;
  std::vector<uint8_t> configuration_descriptor() const override;
  int control(const UsbSetup& setup, uint8_t* data, size_t timeout_ms) override;

  // State.
  Px720Options options() const;
  void set_options(const Px720Options& options);
  std::vector<uint8_t> flash() const;
  void set_flash(const std::vector<uint8_t>& bytes);  // shorter input fills from address 0
  uint8_t reg(uint16_t address) const;
  void set_reg(uint16_t address, uint8_t value);
  std::map<uint16_t, uint8_t> registers() const;  // every register that differs from 0
  uint8_t flash_status() const;
  void set_flash_status(uint8_t status);
  uint32_t restarts_seen() const;
  uint32_t transfers_seen() const;

  // Faults.
  void set_faults(const Px720Faults& faults);
  SpiNorFlash::Faults flash_faults() const;  // stuck bits, lying program
  void set_flash_faults(const SpiNorFlash::Faults& faults);

  // The flash as hex under "flash" unless `with_flash` is false.
  nlohmann::json to_json(bool with_flash = true) const;
  // Keys left out keep their values; throws JsonError naming a
  // bad key (under `path`, the document's place in its file), and then
  // changes nothing.
  void from_json(const nlohmann::json& state, const std::string& path = {});

 private:
  int answer(const UsbSetup& setup, uint8_t* data);
  int register_request(const UsbSetup& setup, uint8_t* data);
  void restart_request(uint8_t request);
  int version_request(const UsbSetup& setup, uint8_t* data) const;
  void update_ready_bit();
  bool write_protect_released() const;

  mutable std::mutex mutex_;
  Px720Options options_;
  SpiNorFlash flash_;
  std::array<uint8_t, 0x10000> registers_{};
  uint32_t restarts_seen_ = 0;
  bool restart_a_armed_ = false;
  Px720Faults faults_;
  std::vector<uint32_t> rule_hits_;  // matches so far, per rule
  uint32_t transfers_ = 0;
};

// A firmware area of 48 KiB with the given version at 0x1003 (vendor word
// 0x2109 at 0x1007), a deterministic body and its CRC-16 seal.
std::vector<uint8_t> make_synthetic_firmware(const std::array<uint8_t, 4>& version);

}  // namespace sim
