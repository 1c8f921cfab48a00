#pragma once
// Words for a failed registry call, for messages people read.

#include <string>

#include "platform/registry/registry_types.h"

namespace platform::registry {

// What `status` means, e.g. "the registry file /var/lib/qrt/registry.db is
// damaged or is not a registry database"; `store` is the file the call used.
std::string failure_text(LSTATUS status, const std::string& store);

}  // namespace platform::registry
