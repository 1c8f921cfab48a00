#pragma once
// Deleting a key together with everything under it.

#include <string_view>

#include "platform/registry/registry.h"

namespace platform::registry {

// Opens `subkey` of `parent` with all access (its failure is returned), then
// deletes its subkeys depth first, always taking the one at enumeration index
// 0 (names of at most 256 characters), and finally the key itself. The first
// failure ends the deletion and is returned.
LSTATUS delete_key_tree(Registry& registry, const Key& parent, std::string_view subkey);

}  // namespace platform::registry
