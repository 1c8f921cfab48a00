#pragma once
// How much the grid's clients may take of its server.

#include <chrono>
#include <cstddef>

namespace station {

struct ConnectionLimits {
  // From the connection (or the end of the answer before) to the end of the
  // request's head, however slowly it trickles in.
  std::chrono::milliseconds head_bound{5000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_bound{1000};
  // How long a client may take before it accepts more of an answer.
  std::chrono::milliseconds write_bound{5000};
  // Open connections; one more is answered 503 and closed.
  size_t max_connections = 128;
  size_t max_per_address = 16;
};

}  // namespace station
