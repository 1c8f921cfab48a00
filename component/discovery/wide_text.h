#pragma once
// Wide (UTF-16) strings from clients turned into the narrow code page of the
// system, which is UTF-8 here.

#include <string>

namespace osprey::discovery {

// Up to the terminating zero; an unpaired surrogate becomes U+FFFD. Null
// gives an empty string.
std::string narrow_from_wide(const char16_t* text);

}  // namespace osprey::discovery
