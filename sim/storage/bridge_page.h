#pragma once
// The bridge's configuration page as the bridge keeps it: the 16-bit
// big-endian words of a valid page sum to 0; byte 0xF9 is the suspend switch
// and bytes 0xFA-0xFB the timer, high byte first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::storage {

inline constexpr size_t kPageSuspendSwitch = 0xF9;
inline constexpr size_t kPageTimer = 0xFA;

bool config_page_sealed(std::span<const uint8_t> page);
// The page a new bridge ships with: suspend on, a 600 s timer, sealed.
std::vector<uint8_t> default_config_page(size_t size);

}  // namespace sim::storage
