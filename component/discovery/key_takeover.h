#pragma once
// Taking over a protected registry key so that it can be deleted: an access
// list that gives everyone read access and the administrators full access,
// and, when the key refuses even that change, ownership for the
// administrators first. What happens is told on standard output.

#include <string>
#include <string_view>

#include "platform/registry/process_token.h"
#include "platform/registry/registry.h"

namespace osprey::discovery {

// Switches one privilege of the token on or off; false, with the reason on
// standard output, when that cannot be done.
bool set_privilege(platform::registry::ProcessToken& token, std::string_view privilege,
                   bool enable);

// `path` lies below HKEY_LOCAL_MACHINE. A caller who is not an
// administrator also gets full access in the new list, so that taking a
// key over never locks out the one who could change it.
void take_over_key(platform::registry::Registry& registry, const std::string& path);

}  // namespace osprey::discovery
