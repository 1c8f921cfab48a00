#pragma once
// "osprey register" and "osprey unregister": load the component library and
// call its DllRegisterServer or DllUnregisterServer, as regsvr32 does.

#include <optional>
#include <string>

namespace osprey::tool {

// Exit status: 0 when the entry point succeeded, 1 when it failed, 3 when the
// library cannot be loaded or lacks the entry point.
int run_server_registration(bool unregister, const std::optional<std::string>& library);

}  // namespace osprey::tool
