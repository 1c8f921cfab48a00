#include <locale.h>
#include <wctype.h>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// The case tables of every script, whatever locale the process runs in.
locale_t unicode_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

wint_t fold(wchar_t c) {
  locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0))
    return towlower(static_cast<wint_t>(c));
  // Through upper case first, so that letters with two lower forms (final
  // sigma) fold together.
  return towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale);
}

}  // namespace

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i]))
      return false;
  }
  return true;
}

}  // namespace platform::text
