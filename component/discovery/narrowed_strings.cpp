/*
 * The constructor saves each wide pointer and points the narrow field at a converted copy held in
 * `narrow_`; the destructor writes every saved wide pointer back, null ones included.
 */
#include "component/discovery/narrowed_strings.h"

#include "platform/text/text.h"

namespace osprey::discovery {

NarrowedStrings::NarrowedStrings(FSParamRecord& record) : record_(record) {
  for (std::size_t i = 0; i < kCount; ++i) {
    wide_[i] = record_.strings[i].wide;
    if (wide_[i] == nullptr)
      continue;
    narrow_[i] = platform::text::from_utf16(wide_[i]);
    // `narrow_` owns the text, so this pointer is valid only while the object lives.
    record_.strings[i].narrow = narrow_[i].data();
  }
}

NarrowedStrings::~NarrowedStrings() {
  for (std::size_t i = 0; i < kCount; ++i)
    record_.strings[i].wide = wide_[i];
}

}  // namespace osprey::discovery
