/*
 * Deletes a key under `root` with all its subkeys. A plain delete is tried first; only if it fails
 * is the key taken over, opened, and emptied by deleting the subkey at index 0 recursively until
 * none is left. The key itself is deleted last.
 */
#include "component/discovery/key_deletion.h"

#include "component/discovery/discovery_texts.h"
#include "component/discovery/key_takeover.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {

namespace reg = platform::registry;

int delete_key_recursively(reg::Registry& registry, const reg::Key& root, std::string path) {
  // An empty or overlong path returns 0 without touching the registry.
  if (path.empty() || path.size() > kMaxDeletionPath)
    return 0;
  if (registry.delete_key(root, path) == reg::ERROR_SUCCESS)
    return 1;
  take_over_key(registry, path);

  reg::Key key;
  const reg::LSTATUS opened = registry.open_key(root, path, reg::KEY_READ, &key);
  if (opened == reg::ERROR_FILE_NOT_FOUND) {
    platform::trace::out(texts::kKeyNotFound);
    return 1;
  }
  if (opened != reg::ERROR_SUCCESS) {
    platform::trace::out(texts::kErrorOpeningKey);
    return 0;
  }

  // For example, "A\B" becomes "A\B\" with base 4, and each subkey name is appended after it.
  if (path.back() != '\\')
    path += '\\';
  const std::size_t base = path.size();
  std::string subkey;
  // Each deleted subkey moves the next one to index 0.
  while (registry.enum_key(key, 0, &subkey, kMaxSubkeyName) == reg::ERROR_SUCCESS) {
    path.resize(base);
    path += subkey;
    // One subkey that cannot be deleted ends the loop, and the final delete then fails, giving 0.
    if (delete_key_recursively(registry, root, path) == 0)
      break;
  }
  // Drops the last character, so a path that already ended in a backslash loses it here.
  path.resize(base - 1);
  return registry.delete_key(root, path) == reg::ERROR_SUCCESS ? 1 : 0;
}

}  // namespace osprey::discovery
