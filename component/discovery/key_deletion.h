#pragma once
// Deleting a registry key with everything under it, taking protected keys
// over on the way. Reasons for failure go to standard output.

#include <string>

#include "platform/registry/registry.h"

namespace osprey::discovery {

// Longest path the deletion handles, and the longest subkey name it takes.
inline constexpr std::size_t kMaxDeletionPath = 519;
inline constexpr std::size_t kMaxSubkeyName = 259;

// 1 when the key is gone afterwards (deleted, or not there), else 0.
int delete_key_recursively(platform::registry::Registry& registry,
                           const platform::registry::Key& root, std::string path);

}  // namespace osprey::discovery
