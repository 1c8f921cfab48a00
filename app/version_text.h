#pragma once
// How the dialog shows and packs four firmware version bytes.

#include <cstdint>
#include <string>

namespace app {

// "%x.%x.%x.%x", byte 0 first: {0x82, 0x08, 0x09, 0x02} reads "82.8.9.2".
std::wstring VersionText(const uint8_t version[4]);

// Each byte read as two BCD digits, byte 0 in the most significant byte:
// {0x82, 0x08, 0x09, 0x02} gives 0x52080902.
uint32_t PackBcdVersion(const uint8_t version[4]);

}  // namespace app
