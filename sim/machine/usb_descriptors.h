#pragma once
// Standard USB descriptors built from a device description, for devices
// that need no model of their own (hubs, root hubs, the flash drive's USB side).

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine/scenario.h"

namespace sim {

inline constexpr uint8_t kManufacturerIndex = 1;
inline constexpr uint8_t kProductIndex = 2;
inline constexpr uint8_t kSerialIndex = 3;

std::vector<uint8_t> device_descriptor_for(const UsbDeviceSpec& spec);
std::vector<uint8_t> configuration_descriptor_for(const UsbDeviceSpec& spec);
// Index 0 is the language list (US English); empty when the string is absent.
std::vector<uint8_t> string_descriptor_for(const UsbDeviceSpec& spec, uint8_t index);

}  // namespace sim
