/*
 * Removes a key and all its subkeys, deepest first, using only the Registry's own open, enumerate
 * and delete calls.
 */
#include "platform/registry/key_tree.h"

#include <string>

namespace platform::registry {
namespace {

constexpr std::size_t kMaxSubkeyName = 256;

}  // namespace

LSTATUS delete_key_tree(Registry& registry, const Key& parent, std::string_view subkey) {
  Key key;
  LSTATUS status = registry.open_key(parent, subkey, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS)
    return status;
  std::string child;
  // Index 0 each round, since the child just deleted has left it; a longer name ends the loop with
  // ERROR_MORE_DATA.
  while ((status = registry.enum_key(key, 0, &child, kMaxSubkeyName)) == ERROR_SUCCESS) {
    status = delete_key_tree(registry, key, child);
    if (status != ERROR_SUCCESS)
      return status;
  }
  if (status != ERROR_NO_MORE_ITEMS)
    return status;
  return registry.delete_key(parent, subkey);
}

}  // namespace platform::registry
