/*
 * Builds the one-line description of a base flash type from the flash_parts helpers. TLC is tested
 * before MLC, and a type that is neither reads as unknown cells.
 */
#include "tools/osprey/flash_type_text.h"

#include <cstdio>

#include "component/nand/flash_parts.h"

namespace osprey::tool {

std::string flash_type_text(uint16_t type) {
  const char* cells = nand::tlc_type(type) ? "TLC" : nand::mlc_type(type) ? "MLC" : "unknown cells";
  char text[96];
  std::snprintf(text, sizeof text, "base type 0x%04X (maker %s, %s, %s, %u planes)", type,
                nand::maker_of_type(type).name,
                nand::several_dies(type) ? "several dies" : "one die", cells,
                unsigned{nand::planes_of(type)});
  return text;
}

}  // namespace osprey::tool
