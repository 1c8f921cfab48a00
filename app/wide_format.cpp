#include "app/wide_format.h"

#include <cwchar>

namespace app {

std::wstring vformat_wide(const wchar_t* format, va_list args) {
  // vswprintf does not tell the length it needs: grow until the text fits.
  std::wstring text(256, L'\0');
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vswprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    if (length >= 0) {
      text.resize(static_cast<size_t>(length));
      return text;
    }
    if (text.size() >= (1u << 20))
      return {};  // not a length problem: the format itself is bad
    text.resize(text.size() * 4);
  }
}

std::wstring format_wide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = vformat_wide(format, args);
  va_end(args);
  return text;
}

}  // namespace app
