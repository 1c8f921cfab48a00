#pragma once
// Telling the user why a controller that is plugged in cannot be used.

#include <optional>
#include <string>

#include "platform/files/node_access.h"

namespace app::cli {

// Installed by the GUI's package into the udev rules folder.
inline constexpr const char* kUdevRuleFile = "70-kestrel.rules";

using NodeAccessCheck = platform::files::NodeAccess (*)(const std::string& path);

// The device node of the first supported controller on the bus when this
// user may not open it; nothing when there is none or it can be opened.
std::optional<std::string> inaccessible_controller_node(
    NodeAccessCheck access = platform::files::node_access);

// The advice for such a node.
std::string permission_advice(const std::string& node);

}  // namespace app::cli
