/*
 * Simulates the PX720 USB controller. control() first applies the configured fault rules, then
 * answer() routes each transfer by bRequest to the register file, the restart handshake, the
 * version read or the SpiNorFlash model. One non-recursive mutex guards every public entry point,
 * and the private helpers assume it is already held. The ready register's busy bit is derived from
 * restarts_seen_ against options_.restarts_needed, so update_ready_bit() is rerun wherever either
 * can change. to_json and from_json persist options, registers, flash status and flash contents.
 */
#include "sim/px720/px720.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"

#include "common/px720/image_layout.h"

namespace sim {

using common::json::CheckedReader;
using common::json::number_key;

namespace {

constexpr uint8_t kVersionDefault[4] = {0x82, 0x08, 0x09, 0x01};

// Emits two lowercase digits per byte, high nibble first, so {0xAB, 0x01} gives "ab01"; a count of
// 0 gives an empty string.
std::string to_hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// Bounds of the settings a state file may give.
constexpr uint32_t kMaxErasePolls = 1000000;
constexpr uint32_t kMaxRestartsNeeded = 1000;

// Produces "0x" and four uppercase hex digits, for example 0x00F7 becomes "0x00F7". The eight-byte
// buffer fits those six characters plus the terminator. These strings are the keys under
// "registers" in to_json.
std::string register_key(uint16_t address) {
  char key[8];
  std::snprintf(key, sizeof key, "0x%04X", address);
  return key;
}

}  // namespace

// The ready bit is computed at once, so a device with restarts_needed above 0 starts busy because
// restarts_seen_ is still 0.
Px720::Px720(Px720Options options) : options_(options), flash_(options.chip) {
  flash_.set_erase_busy_polls(options_.erase_busy_polls);
  update_ready_bit();
}

// set_flash writes the image from address 0, so the flash beyond the firmware area keeps the
// erased 0xFF it was built with.
std::unique_ptr<Px720> Px720::make_default() {
  auto device = std::make_unique<Px720>();
  std::array<uint8_t, 4> version;
  std::copy(std::begin(kVersionDefault), std::end(kVersionDefault), version.begin());
  device->set_flash(make_synthetic_firmware(version));
  return device;
}

// Locks because set_options can change the IDs concurrently. Each ID is stored low byte first, so
// 0x2109 becomes 0x09, 0x21.
std::vector<uint8_t> Px720::device_descriptor() const {
  std::lock_guard lock(mutex_);
  const uint16_t vid = options_.vendor_id;
  const uint16_t pid = options_.product_id;
  return {18,
          0x01,
          0x00,
          0x02,
          0x00,
          0x00,
          0x00,
          64,
          static_cast<uint8_t>(vid & 0xFF),
          static_cast<uint8_t>(vid >> 8),
          static_cast<uint8_t>(pid & 0xFF),
          static_cast<uint8_t>(pid >> 8),
          0x00,
          0x01,
          0x00,
          0x00,
          0x00,
          0x01};
}

std::vector<uint8_t> Px720::configuration_descriptor() const {
  // One configuration with one vendor-specific interface and no endpoints:
  // everything travels on the default control pipe.
  return {9, 0x02, 18, 0, 1, 1, 0, 0x80, 50, 9, 0x04, 0, 0, 0, 0xFF, 0, 0, 0};
}

// transfers_ counts every transfer before any fault is checked, including ones that then fail.
// With disconnect_after = 5, transfers 1 to 5 go through and every later one returns -ENODEV.
// Rules are tried in order and the first one that matches both request and occurrence decides the
// result. A rule's hit count grows on every request match, whether or not its occurrence fires.
// Rules after the deciding one are not counted for that transfer. For example, {request -1,
// occurrence 3} acts only on the third transfer.
int Px720::control(const UsbSetup& setup, uint8_t* data, size_t /*timeout_ms*/) {
  std::lock_guard lock(mutex_);
  ++transfers_;
  if (faults_.disconnect_after != 0 && transfers_ > faults_.disconnect_after)
    return -ENODEV;
  for (size_t i = 0; i < faults_.rules.size(); ++i) {
    const Px720Faults::Rule& rule = faults_.rules[i];
    if (rule.request >= 0 && rule.request != setup.bRequest)
      continue;
    ++rule_hits_[i];
    if (rule.occurrence != 0 && rule.occurrence != rule_hits_[i])
      continue;
    switch (rule.action) {
      case Px720Faults::Rule::Action::kStall:
        return -EPIPE;
      case Px720Faults::Rule::Action::kNoData:
        return 0;
      case Px720Faults::Rule::Action::kShortData: {
        // The real answer runs first, so its side effects (register writes, programming) still
        // happen before one byte is taken off the reported length. Errors and zero pass through
        // unchanged.
        int moved = answer(setup, data);
        return moved > 0 ? moved - 1 : moved;
      }
    }
  }
  return answer(setup, data);
}

bool Px720::write_protect_released() const {
  return (registers_[px720::kRegWriteProtect] & px720::kWriteProtectReleasedBit) != 0;
}

// Only the busy bit is touched; the other bits of the ready register keep whatever the host wrote.
// With restarts_needed 0 the device is ready from the start.
void Px720::update_ready_bit() {
  uint8_t& ready = registers_[px720::kRegReady];
  if (restarts_seen_ >= options_.restarts_needed)
    ready &= static_cast<uint8_t>(~px720::kReadyBusyBit);
  else
    ready |= px720::kReadyBusyBit;
}

// Direction is an exact match on bmRequestType, not a test of the direction bit. The low byte of
// wValue is the SPI command byte. The SPI address takes wValue's high byte as its low byte and
// wIndex's low byte as its high byte: wValue 0x3403 with wIndex low byte 0x12 gives command 0x03
// at address 0x1234.
int Px720::answer(const UsbSetup& setup, uint8_t* data) {
  const bool in = setup.bmRequestType == px720::kRequestTypeIn;
  const bool out = setup.bmRequestType == px720::kRequestTypeOut;
  const uint8_t command = static_cast<uint8_t>(setup.wValue & 0xFF);
  const bool writable = write_protect_released();
  const auto spi_address =
      static_cast<uint16_t>((setup.wValue >> 8) | ((setup.wIndex & 0xFF) << 8));
  const bool spi_index_ok = (setup.wIndex & 0xFF00) == px720::kSpiDataIndexBase;

  // SPI write-type requests report success even when the flash ignores the command, for example a
  // wrong command byte, busy, or protection still held. Only a later status poll or read-back
  // shows whether anything changed.
  switch (setup.bRequest) {
    case px720::kRequestRegister:
      return register_request(setup, data);
    case px720::kRequestVersion:
      return in ? version_request(setup, data) : -EPIPE;
    case px720::kRequestRestartA:
    case px720::kRequestRestartB:
      if (!out)
        return -EPIPE;
      restart_request(setup.bRequest);
      return 0;
    case px720::kRequestSpiWriteEnable:
      if (!out)
        return -EPIPE;
      flash_.write_enable(command);
      return 0;
    case px720::kRequestSpiChipErase:
      if (!out)
        return -EPIPE;
      flash_.chip_erase(command, writable);
      return 0;
    case px720::kRequestSpiWriteStatus:
      if (!out)
        return -EPIPE;
      flash_.write_status(command, writable);
      return 0;
    case px720::kRequestSpiReadStatus:
      if (!in || setup.wLength < 1)
        return -EPIPE;
      data[0] = flash_.read_status(command);
      return 1;
    case px720::kRequestSpiReadData:
      if (!in || !spi_index_ok)
        return -EPIPE;
      // The reported length is the full wLength. read() wraps addresses within 16 bits, so a read
      // past 0xFFFF continues at 0.
      flash_.read(command, spi_address, data, setup.wLength);
      return setup.wLength;
    case px720::kRequestSpiWriteData:
      if (!out || !spi_index_ok)
        return -EPIPE;
      flash_.program(command, spi_address, data, setup.wLength, writable);
      return setup.wLength;
    default:
      return -EPIPE;
  }
}

int Px720::register_request(const UsbSetup& setup, uint8_t* data) {
  // Only wIndex's low byte survives the cast, so wIndex 0x0000 with wValue 0xF701 addresses
  // register 0x00F7 with operation 0x01. registers_ has 0x10000 entries, so every 16-bit address
  // is in range.
  const auto address = static_cast<uint16_t>((setup.wIndex << 8) | (setup.wValue >> 8));
  const uint8_t operation = static_cast<uint8_t>(setup.wValue & 0xFF);
  // Reads and writes alike need at least a one-byte buffer, and exactly one byte moves whatever
  // wLength asks.
  if (setup.wLength < 1)
    return -EPIPE;
  if (setup.bmRequestType == px720::kRequestTypeIn && operation == px720::kRegisterOpRead) {
    data[0] = registers_[address];
    return 1;
  }
  if (setup.bmRequestType == px720::kRequestTypeOut && operation == px720::kRegisterOpWrite) {
    registers_[address] = data[0];
    if (address == px720::kRegReady)
      update_ready_bit();  // the ready bit is the controller's, not the host's
    return 1;
  }
  return -EPIPE;
}

void Px720::restart_request(uint8_t request) {
  // Restart A arms only if each key byte equals the register at the matching position of
  // kRestartKeyRegisters. A repeated A re-evaluates the key against the current registers.
  if (request == px720::kRequestRestartA) {
    restart_a_armed_ =
        std::equal(options_.restart_key.begin(), options_.restart_key.end(),
                   px720::kRestartKeyRegisters.begin(),
                   [&](uint8_t key, uint16_t address) { return registers_[address] == key; });
    return;
  }
  // Every other restart request disarms, so each counted restart needs its own A immediately
  // before. A B after a failed A, or a second B, counts nothing.
  if (restart_a_armed_) {
    ++restarts_seen_;
    update_ready_bit();
  }
  restart_a_armed_ = false;
}

int Px720::version_request(const UsbSetup& setup, uint8_t* data) const {
  // The version comes straight from the flash bytes, so stuck-bit faults do not affect it. If
  // VersionOffsetInImage finds no location in the firmware area, the plain offset is used. At most
  // kVersionLength bytes are copied, fewer when wLength is smaller.
  if (setup.wValue != px720::kVersionValue)
    return -EPIPE;
  const std::vector<uint8_t>& bytes = flash_.bytes();
  std::span<const uint8_t> area(bytes.data(), px720::kFirmwareAreaSize);
  size_t offset = usbflash::VersionOffsetInImage(area).value_or(px720::kVersionOffsetPlain);
  size_t count = std::min<size_t>(setup.wLength, px720::kVersionLength);
  std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(offset), count, data);
  return static_cast<int>(count);
}

Px720Options Px720::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

// The chip kind and erase polls are pushed into the flash model, and the ready bit is recomputed
// because restarts_needed may have changed. Flash contents and status are left as they are.
void Px720::set_options(const Px720Options& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
  flash_.set_kind(options.chip);
  flash_.set_erase_busy_polls(options.erase_busy_polls);
  update_ready_bit();
}

std::vector<uint8_t> Px720::flash() const {
  std::lock_guard lock(mutex_);
  return flash_.bytes();
}

// Input longer than the flash is cut to its size. Shorter input leaves the remaining bytes
// unchanged rather than erased.
void Px720::set_flash(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t>& flash = flash_.bytes();
  std::copy_n(bytes.begin(), std::min(bytes.size(), flash.size()), flash.begin());
}

uint8_t Px720::reg(uint16_t address) const {
  std::lock_guard lock(mutex_);
  return registers_[address];
}

// Unlike a host register write, this does not recompute the ready bit, so it can force the busy
// bit either way. The next restart, set_options or host write to that register overrides it.
void Px720::set_reg(uint16_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

std::map<uint16_t, uint8_t> Px720::registers() const {
  std::lock_guard lock(mutex_);
  std::map<uint16_t, uint8_t> set;
  for (size_t a = 0; a < registers_.size(); ++a)
    if (registers_[a] != 0)
      set[static_cast<uint16_t>(a)] = registers_[a];
  return set;
}

uint8_t Px720::flash_status() const {
  std::lock_guard lock(mutex_);
  return flash_.status();
}

void Px720::set_flash_status(uint8_t status) {
  std::lock_guard lock(mutex_);
  flash_.set_status(status);
}

uint32_t Px720::restarts_seen() const {
  std::lock_guard lock(mutex_);
  return restarts_seen_;
}

uint32_t Px720::transfers_seen() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

// Hit counts and the transfer counter restart at zero, so occurrences and disconnect_after count
// from the first transfer after the faults are installed.
void Px720::set_faults(const Px720Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  rule_hits_.assign(faults_.rules.size(), 0);
  transfers_ = 0;
}

SpiNorFlash::Faults Px720::flash_faults() const {
  std::lock_guard lock(mutex_);
  return flash_.faults();
}

void Px720::set_flash_faults(const SpiNorFlash::Faults& faults) {
  std::lock_guard lock(mutex_);
  flash_.faults() = faults;
}

// Only nonzero registers are written; from_json zeroes every unlisted register when "registers" is
// present, so the round trip is exact. Transfer counts, fault settings, the armed restart and the
// flash model's erase progress are not saved.
nlohmann::json Px720::to_json(bool with_flash) const {
  std::lock_guard lock(mutex_);
  nlohmann::json registers = nlohmann::json::object();
  for (size_t a = 0; a < registers_.size(); ++a)
    if (registers_[a] != 0)
      registers[register_key(static_cast<uint16_t>(a))] = registers_[a];
  nlohmann::json state = {
      {"vendor_id", options_.vendor_id},
      {"product_id", options_.product_id},
      {"chip", to_string(options_.chip)},
      {"erase_busy_polls", options_.erase_busy_polls},
      {"restarts_needed", options_.restarts_needed},
      {"restart_key", to_hex(options_.restart_key.data(), options_.restart_key.size())},
      {"restarts_seen", restarts_seen_},
      {"flash_status", flash_.status()},
      {"registers", registers},
  };
  if (with_flash)
    state["flash"] = to_hex(flash_.bytes().data(), flash_.bytes().size());
  return state;
}

void Px720::from_json(const nlohmann::json& state, const std::string& path) {
  // Everything is read and checked before anything changes.
  const CheckedReader root(state, path);
  // These getters take the mutex themselves. The mutex is not recursive, so they must run before
  // the lock_guard below, and set_options before it too.
  Px720Options options = this->options();
  root.optional("vendor_id", options.vendor_id);
  root.optional("product_id", options.product_id);
  if (auto chip = root.find("chip")) {
    if (!flash_chip_kind_from_string(chip->string(), options.chip))
      chip->fail("unknown chip \"" + chip->string() + "\" (expected generic, sst or atmel)");
  }
  root.optional("erase_busy_polls", options.erase_busy_polls, 0, kMaxErasePolls);
  root.optional("restarts_needed", options.restarts_needed, 0, kMaxRestartsNeeded);
  if (auto key = root.find("restart_key")) {
    const std::vector<uint8_t> bytes = key->hex(options.restart_key.size());
    std::copy(bytes.begin(), bytes.end(), options.restart_key.begin());
  }
  uint32_t restarts_seen = this->restarts_seen();
  root.optional("restarts_seen", restarts_seen);
  uint8_t flash_status = this->flash_status();
  root.optional("flash_status", flash_status);
  // When "registers" is given it replaces the whole register file, and addresses not listed become
  // 0.
  std::optional<std::array<uint8_t, 0x10000>> registers;
  if (auto list = root.find("registers")) {
    registers.emplace();
    registers->fill(0);
    for (const auto& [address, value] : list->members())
      (*registers)[number_key(address, list->path(), 0xFFFF)] = value.number<uint8_t>();
  }
  std::optional<std::vector<uint8_t>> flash;
  if (auto text = root.find("flash"))
    flash = text->hex(std::nullopt, SpiNorFlash::kSize);
  root.refuse_unread_keys();

  set_options(options);
  std::lock_guard lock(mutex_);
  restarts_seen_ = restarts_seen;
  flash_.set_status(flash_status);
  if (registers)
    registers_ = *registers;
  if (flash)
    std::copy(flash->begin(), flash->end(), flash_.bytes().begin());
  // A restored register file or restart count may disagree with the saved busy bit; recomputing
  // makes the ready register follow restarts_seen_ and restarts_needed.
  update_ready_bit();
}

// The body comes from a linear congruential generator that keeps bits 16 to 23 of its state, so
// every call produces the same bytes.
std::vector<uint8_t> make_synthetic_firmware(const std::array<uint8_t, 4>& version) {
  std::vector<uint8_t> image(px720::kFirmwareAreaSize);
  // A deterministic body that looks like code rather than a fill pattern.
  uint32_t state = 0x2109A5C3;
  for (uint8_t& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  std::copy(version.begin(), version.end(), image.begin() + px720::kVersionOffsetMarked);
  // The vendor word is stored low byte first.
  image[px720::kVendorWordOffsetA] = 0x09;
  image[px720::kVendorWordOffsetA + 1] = 0x21;
  // Sealing runs after every byte is in place, so the seal covers the final contents; any later
  // change to the image would no longer match it.
  usbflash::SealImage(image);
  return image;
}

}  // namespace sim
