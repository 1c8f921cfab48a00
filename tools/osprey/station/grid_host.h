#pragma once
// Which Host a request to the grid may name. A page of another site can
// point its own name at this machine (DNS rebinding) and read the grid as
// if it were that site; such a request carries that site's name, so only
// the names the station itself is reached by are answered.

#include <cstdint>
#include <string>
#include <string_view>

namespace station {

// True for "localhost", 127.0.0.1, [::1], the address the server listens on
// and the address the connection came in on (the one a browser names when
// the server listens on every interface), each with the server's port
// (none means 80).
bool is_own_host(std::string_view host, uint16_t port, const std::string& listen_address,
                 const std::string& local_address);

}  // namespace station
