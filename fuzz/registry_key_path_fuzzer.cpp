// Registry key paths as people type them: parsing, and the round trip of
// what was accepted through its full form.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/key_path.h"

namespace reg = platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<reg::KeyPath> path = reg::parse_key_path(text);
  if (!path)
    return 0;
  const std::string full = reg::format_key_path(*path);
  const std::optional<reg::KeyPath> again = reg::parse_key_path(full);
  if (!again || !reg::names_equal(again->subkey, path->subkey) || again->root != path->root)
    std::abort();  // the full form of an accepted path names another key
  return 0;
}
