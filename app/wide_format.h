#pragma once
// printf-style formatting into a wide string of any length.

#include <cstdarg>
#include <string>

namespace app {

std::wstring vformat_wide(const wchar_t* format, va_list args);
std::wstring format_wide(const wchar_t* format, ...);

}  // namespace app
