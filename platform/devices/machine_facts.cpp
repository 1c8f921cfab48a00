/*
 * Turns a kernel disk name into its storage device number: "sr" names parse the decimal digits
 * after "sr", other names read the letters after the first two characters as bijective base 26,
 * minus one.
 */
#include "platform/devices/machine_facts.h"

#include <cstdlib>

namespace platform::devices {

uint32_t storage_number(const std::string& kernel_name) {
  if (kernel_name.starts_with("sr"))
    return static_cast<uint32_t>(std::strtoul(kernel_name.c_str() + 2, nullptr, 10));
  uint32_t value = 0;
  for (size_t i = 2; i < kernel_name.size(); ++i)
    value = value * 26 + static_cast<uint32_t>(kernel_name[i] - 'a' + 1);
  return value == 0 ? 0 : value - 1;
}

}  // namespace platform::devices
