/*
 * Builds the px720 model in a fixed order. Synthetic firmware is written to its flash first, using
 * the version from settings or a default. The remaining settings are applied next, and then, for
 * folder machines, the saved state is loaded on top, so stored registers and flash override the
 * scenario. Saving goes through StateFiles, which receives the contents right after loading before
 * any save.
 */
#include "sim/machine/px720_factory.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"
#include "sim/machine/folder_files.h"
#include "sim/machine/state_files.h"
#include "sim/px720/px720.h"

namespace sim {

using common::json::CheckedReader;
using common::json::parse_json_bounded;

namespace {

constexpr const char* kStateFile = "px720.json";
constexpr const char* kFlashFile = "flash.bin";
constexpr size_t kMaxStateBytes = 1 << 20;

std::array<uint8_t, 4> parse_version(const CheckedReader& value) {
  const std::string text = value.string();
  std::array<unsigned, 4> parts{};
  char end = 0;
  if (std::sscanf(text.c_str(), "%x.%x.%x.%x%c", &parts[0], &parts[1], &parts[2], &parts[3],
                  &end) != 4 ||
      parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) {
    value.fail("expected four hex bytes like 82.08.09.01, not " + text);
  }
  return {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
          static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
}

// px720.json holds the registers and settings, flash.bin the SPI flash as
// it is, byte for byte.
StateFiles::Contents contents(const Px720& device) {
  const std::vector<uint8_t> flash = device.flash();
  return {{kFlashFile, std::string(flash.begin(), flash.end())},
          {kStateFile, device.to_json(false).dump(2) + "\n"}};
}

void load_state(Px720& device, const std::filesystem::path& dir) {
  const std::optional<std::string> text = read_regular_file(dir / kStateFile, kMaxStateBytes);
  // Without px720.json nothing is loaded, flash.bin included, and the synthetic firmware stays.
  if (!text)
    return;
  try {
    device.from_json(parse_json_bounded(*text));
  } catch (const std::exception& error) {
    throw std::runtime_error((dir / kStateFile).string() + ": " + error.what());
  }
  const std::optional<std::string> flash = read_regular_file(dir / kFlashFile, SpiNorFlash::kSize);
  if (!flash)
    return;
  // A partial flash image is refused instead of padded.
  if (flash->size() != SpiNorFlash::kSize) {
    throw std::runtime_error((dir / kFlashFile).string() + ": holds " +
                             std::to_string(flash->size()) + " bytes; the flash has " +
                             std::to_string(SpiNorFlash::kSize));
  }
  device.set_flash(std::vector<uint8_t>(flash->begin(), flash->end()));
}

}  // namespace

DeviceModels make_px720(const UsbDeviceSpec& spec, const StateDir& state) {
  Px720Options options;
  options.vendor_id = spec.vendor_id;
  options.product_id = spec.product_id;
  auto device = std::make_shared<Px720>(options);

  nlohmann::json settings = spec.settings;
  const CheckedReader reader(spec.settings, "settings");
  const auto version = reader.find("firmware_version");
  device->set_flash(make_synthetic_firmware(
      version ? parse_version(*version) : std::array<uint8_t, 4>{0x82, 0x08, 0x09, 0x01}));
  // Already used for the firmware, so it is removed before the remaining settings reach from_json.
  settings.erase("firmware_version");
  device->from_json(settings, "settings");

  DeviceModels models{device, nullptr, {}};
  if (state) {
    load_state_files([&] { load_state(*device, *state); });
    auto files = std::make_shared<StateFiles>(*state);
    files->remember(contents(*device));
    // The closure holds shared owners of the device and files, so both stay alive after this
    // function returns.
    models.save = [device, files] { files->write_changed(contents(*device)); };
  }
  return models;
}

}  // namespace sim
