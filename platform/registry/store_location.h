#pragma once
// Where the registry's files live and what "this boot" means for volatile
// keys.
//
//   HKEY_LOCAL_MACHINE  $QRT_MACHINE_REGISTRY, else /var/lib/qrt/registry.db
//                       (folder 0755, file 0644: root writes, everyone reads)
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/qrt/registry.db, else
//                       ~/.config/qrt/registry.db (folder 0700, file 0600)
//
// QRT_REGISTRY, when set, names one file that holds every root instead.

#include <string>

namespace platform::registry {

// The running system's boot id, "unknown" when it cannot be read (volatile
// keys then outlive reboots).
std::string read_boot_id();

// The two files as the environment gives them (QRT_REGISTRY aside).
std::string machine_store_path();
std::string user_store_path();

}  // namespace platform::registry
