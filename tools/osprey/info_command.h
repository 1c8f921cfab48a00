#pragma once
// "osprey info": creates both component objects by class identifier, the
// way a client does, and shows what it got.

namespace osprey::tool {

// Exit status: 0 when both objects were created, else 1.
int run_info(bool json);

}  // namespace osprey::tool
