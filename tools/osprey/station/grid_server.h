#pragma once
// The live port grid: a small read-only web server showing the board. It
// serves the page, a stream of board snapshots (server-sent events), the
// reports of finished drives (as JSON and as a page) and the line's
// summary; everything else is 404. Only requests that name the station
// itself as their Host are answered.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/osprey/station/board.h"
#include "tools/osprey/station/connection_limits.h"

namespace httplib {
class DataSink;
}  // namespace httplib

namespace station {

class EventStream;
class GridHttpServer;

struct GridOptions {
  // Loopback unless the operator names another address.
  std::string address = "127.0.0.1";
  uint16_t port = 8086;  // 0: any free port; port() tells which
  std::string reports_folder = "reports";
  ConnectionLimits limits;
};

class GridServer {
 public:
  GridServer(const Board& board, GridOptions options);
  ~GridServer();
  GridServer(const GridServer&) = delete;
  GridServer& operator=(const GridServer&) = delete;

  // Binds and starts serving in the background; false with `error` naming
  // the address when it cannot listen.
  bool start(std::string* error);
  // Ends every stream, closes every client connection and joins every
  // thread. Streams of a closed board get a moment to deliver their last
  // snapshot first.
  void stop();
  uint16_t port() const { return port_; }
  // The page's address, e.g. "http://127.0.0.1:8086/" (the real port once started).
  std::string url() const;

 private:
  void add_routes();
  // Writes the stream's next event once the board changed; false ends the
  // stream.
  bool send_next_event(EventStream& stream, httplib::DataSink& sink);
  // The event of the snapshot's version, made once for every stream.
  std::shared_ptr<const std::string> event_of(const BoardSnapshot& snapshot);

  const Board& board_;
  GridOptions options_;
  std::unique_ptr<GridHttpServer> server_;
  std::thread listener_;
  uint16_t port_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;  // the listener thread is running
  bool stopping_ = false;
  unsigned streams_ = 0;  // open event streams

  std::mutex event_mutex_;
  std::shared_ptr<const std::string> event_;  // the last event made
  uint64_t event_version_ = 0;
};

}  // namespace station
