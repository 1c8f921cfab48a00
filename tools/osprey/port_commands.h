#pragma once
// "osprey ports": the USB tree with the maker's drives marked on their
// ports; "osprey ports --watch": one line per change of a drive's port
// until interrupted; "osprey hubs": the maker's hubs with their port notes.

namespace osprey::tool {

// Exit status: 0 done, 1 failed, 3 the component cannot be used.
int run_ports(bool json);
int run_ports_watch(bool json);
int run_hubs(bool json);

}  // namespace osprey::tool
