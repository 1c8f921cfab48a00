#pragma once
// Where the store's file lives and what "this boot" means for volatile keys.

#include <string>

namespace platform::registry {

// The running system's boot id, "unknown" when it cannot be read (volatile
// keys then outlive reboots).
std::string read_boot_id();

// default_registry_path() for root or for another user.
std::string default_registry_path_for(bool root);

// Creates the folders above a store file; nothing for ":memory:".
void prepare_folder(const std::string& path);

}  // namespace platform::registry
