#pragma once
// A hash that stays the same from run to run and machine to machine
// (FNV-1a), for names and node numbers derived from a device's place.

#include <cstdint>
#include <string_view>

namespace platform::devices {

constexpr uint32_t stable_hash(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace platform::devices
