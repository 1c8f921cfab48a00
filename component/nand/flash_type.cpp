/*
 * Derives the 16-bit base flash type from the flash ID bytes through base_flash_type, traces it in
 * hexadecimal and returns it unchanged.
 */
#include "component/nand/flash_type.h"

#include "component/nand/flash_parts.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

uint16_t judge_base_flash_type(std::span<const uint8_t> id) {
  const uint16_t type = base_flash_type(id);
  platform::trace::debugf(" @@ JudgeBaseFType = 0x%04X", type);
  return type;
}

}  // namespace osprey::nand
