#include "sim/machine/px720_factory.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/px720/px720.h"

namespace sim {
namespace {

constexpr const char* kStateFile = "px720.json";
constexpr const char* kFlashFile = "flash.bin";

std::array<uint8_t, 4> parse_version(const std::string& text) {
  std::array<unsigned, 4> parts{};
  char end = 0;
  if (std::sscanf(text.c_str(), "%x.%x.%x.%x%c", &parts[0], &parts[1], &parts[2], &parts[3],
                  &end) != 4 ||
      parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) {
    throw std::invalid_argument(
        "\"firmware_version\": expected four hex bytes like "
        "82.08.09.01, not " +
        text);
  }
  return {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
          static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void save(const Px720& device, const std::filesystem::path& dir) {
  nlohmann::json state = device.to_json();
  state.erase("flash");
  std::ofstream(dir / kStateFile) << state.dump(2) << '\n';
  std::vector<uint8_t> flash = device.flash();
  std::ofstream(dir / kFlashFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(flash.data()),
             static_cast<std::streamsize>(flash.size()));
}

}  // namespace

DeviceModels make_px720(const UsbDeviceSpec& spec, const StateDir& state) {
  Px720Options options;
  options.vendor_id = spec.vendor_id;
  options.product_id = spec.product_id;
  auto device = std::make_shared<Px720>(options);

  nlohmann::json settings = spec.settings;
  device->set_flash(make_synthetic_firmware(
      parse_version(settings.value("firmware_version", std::string("82.08.09.01")))));
  settings.erase("firmware_version");
  device->from_json(settings);

  if (state && std::filesystem::exists(*state / kStateFile)) {
    std::ifstream in(*state / kStateFile);
    try {
      device->from_json(nlohmann::json::parse(in));
    } catch (const std::exception& error) {
      throw std::invalid_argument((*state / kStateFile).string() + ": " + error.what());
    }
    if (std::filesystem::exists(*state / kFlashFile)) {
      device->set_flash(read_bytes(*state / kFlashFile));
    }
  }
  DeviceModels models{device, nullptr, {}};
  if (state) {
    std::filesystem::path dir = *state;
    models.save = [device, dir] { save(*device, dir); };
  }
  return models;
}

}  // namespace sim
