#pragma once
// Why the registry cannot be read, for messages that would otherwise blame
// a missing registration.

#include <optional>
#include <string>

#include "platform/registry/key_path.h"

namespace osprey::tool {

// What is wrong with which registry file behind `root` ("the registry file
// ... is damaged or is not a registry database"); nothing when it reads.
std::optional<std::string> registry_read_problem(platform::registry::Root root);

}  // namespace osprey::tool
