#pragma once
// The registry form of an identifier: upper-case hexadecimal in braces, 38
// characters, e.g. "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com_abi.h"

namespace platform::com {

constexpr std::size_t kGuidStringLength = 38;

std::string guid_to_string(REFGUID guid);

// Accepts exactly the registry form (hex digits of either case); nullopt
// otherwise.
std::optional<GUID> guid_from_string(std::string_view text);

}  // namespace platform::com

// The platform's conversion into a wide buffer: writes the 38 characters and a
// terminating zero; returns the characters written including the zero, or 0
// when the buffer holds fewer than 39.
int StringFromGUID2(REFGUID guid, char16_t* buffer, int buffer_chars);

// Parses the registry form; E_INVALIDARG when the text is not one (and *clsid
// is cleared), E_POINTER for null arguments.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
