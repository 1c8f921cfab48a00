#pragma once
// The grid's HTTP server: the library's request parsing, routing and
// answers over client connections this class owns. Every connection runs on
// its own thread, so a slow or idle client holds only its own thread and
// never the page's; a request head must arrive whole within a bound however
// slowly it trickles; a cap per client address and in total keeps one
// client from taking them all; closing shuts every client socket down.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "tools/osprey/station/connection_limits.h"

namespace station {

class GridHttpServer final : public httplib::Server {
 public:
  explicit GridHttpServer(ConnectionLimits limits);
  ~GridHttpServer() override;

  // Refuses new connections, shuts every open one down and joins their
  // threads. Call after stop() so that no new ones are accepted.
  void close_connections();

 private:
  struct Connection {
    socket_t sock;
    std::string address;  // the client's, numeric
    std::thread thread;
    bool done = false;
  };

  // The library calls this on its listener thread for every accepted socket.
  bool process_and_close_socket(socket_t sock) override;
  void serve(Connection& connection, std::chrono::steady_clock::time_point accepted);
  // Joins the threads of connections that ended; under mutex_.
  void reap_locked();

  const ConnectionLimits limits_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Connection> connections_;
  bool closing_ = false;
};

}  // namespace station
