/*
 * Replaces the library's per-socket handling with its own. For each accepted socket the listener
 * thread calls process_and_close_socket, which either refuses the socket over the caps or records
 * it in connections_ and starts a thread running serve. serve wraps the socket in ConnectionStream
 * and loops over keep-alive requests. Each connection thread closes its own socket and marks
 * itself done under mutex_. reap_locked joins finished threads on the next accept, and
 * close_connections also calls it after shutting open sockets down and waiting until all are done.
 */
#include "tools/osprey/station/grid_http_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace station {
namespace {

using Clock = std::chrono::steady_clock;

// Whether `events` come on `sock` before `deadline`.
bool wait_for(socket_t sock, short events, Clock::time_point deadline) {
  // Each round recomputes the time left and polls at most 60 s of it, so EINTR retries and long
  // deadlines still end at the deadline; ceil turns a 0.3 ms remainder into a 1 ms wait instead of
  // 0.
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    pollfd one{sock, events, 0};
    const int ready = ::poll(&one, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (ready > 0)
      return true;
    // A zero result means a slice ran out and loops to recompute; any error but EINTR counts as no
    // events.
    if (ready < 0 && errno != EINTR)
      return false;
  }
}

// The numeric flags make getnameinfo format without lookups; on failure the address is empty and
// *port is left as it was.
std::string numeric_address(const sockaddr_storage& address, socklen_t length, int* port) {
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                    service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  if (port != nullptr)
    *port = std::atoi(service.data());
  return host.data();
}

std::string peer_address(socket_t sock, int* port = nullptr) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  return numeric_address(address, length, port);
}

std::string own_address(socket_t sock, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  return numeric_address(address, length, port);
}

// One client connection as the library reads and writes it: reads end at
// the deadline of the request in hand, writes wait a bounded time for the
// client to take more.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, std::chrono::milliseconds write_bound)
      : sock_(sock), write_bound_(write_bound) {
    remote_ = peer_address(sock, &remote_port_);
    local_ = own_address(sock, &local_port_);
  }

  void set_read_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  bool timed_out() const { return timed_out_; }
  // Whether the client sends more before `deadline`.
  bool more_before(Clock::time_point deadline) const {
    // Bytes already buffered count as more without touching the socket.
    return start_ < end_ || wait_for(sock_, POLLIN, deadline);
  }

  bool is_readable() const override { return more_before(deadline_); }
  bool is_writable() const override {
    return wait_for(sock_, POLLOUT, Clock::now() + write_bound_);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      // timed_out_ makes write refuse to answer this request.
      if (!wait_for(sock_, POLLIN, deadline_)) {
        timed_out_ = true;
        return -1;
      }
      ssize_t got;
      do {
        got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (got < 0 && errno == EINTR);
      // Zero (the client closed) and errors go to the library as they are, with the buffer still
      // empty.
      if (got <= 0)
        return got;
      start_ = 0;
      end_ = static_cast<size_t>(got);
    }
    // Serves from the buffer first: after 4096 bytes are received, a 1000-byte read returns 1000
    // and leaves start_ at 1000.
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  // A client too slow with its request gets no answer (the library would
  // call the half a bad request), only its connection closed.
  ssize_t write(const char* ptr, size_t size) override {
    if (timed_out_ || !is_writable())
      return -1;
    ssize_t sent;
    do {
      // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_;
    port = remote_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = local_port_;
  }
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::chrono::milliseconds write_bound_;
  // Until set_read_deadline is called the deadline has already passed, so reads find no time left.
  Clock::time_point deadline_ = Clock::now();
  std::array<char, 4096> buffer_{};
  size_t start_ = 0, end_ = 0;  // the part of buffer_ not read yet
  bool timed_out_ = false;
  std::string remote_, local_;
  int remote_port_ = -1, local_port_ = -1;
};

// Runs each accepted socket's handling at once on the listener thread, which
// hands it to a connection thread of its own.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// Said to a client over the caps before its connection is closed; it has
// not been read, so this is all it gets.
void refuse(socket_t sock) {
  // The body is 22 bytes, as Content-Length says; MSG_DONTWAIT drops the reply rather than stall
  // the listener thread on a full send buffer.
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 22\r\nConnection: close\r\n\r\nToo many connections.\n";
  [[maybe_unused]] const ssize_t sent =
      ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace

GridHttpServer::GridHttpServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [] { return new AtOnce; };
}

GridHttpServer::~GridHttpServer() {
  close_connections();
}

bool GridHttpServer::process_and_close_socket(socket_t sock) {
  // Taken before locking, so the first head deadline counts from acceptance, including any wait
  // for mutex_.
  const Clock::time_point accepted = Clock::now();
  std::string address = peer_address(sock);
  std::lock_guard lock(mutex_);
  // Ended connections are reaped first so they do not count toward the caps.
  reap_locked();
  const auto same_address =
      std::count_if(connections_.begin(), connections_.end(),
                    [&](const Connection& c) { return c.address == address; });
  // With max_per_address 2 and two live connections from one address, a third is refused; sockets
  // whose peer address cannot be read all share the empty address.
  if (closing_ || connections_.size() >= limits_.max_connections ||
      static_cast<size_t>(same_address) >= limits_.max_per_address) {
    refuse(sock);
    return false;
  }
  // The list keeps this element's address fixed while others are added or erased, so the thread
  // may hold a reference; only reap_locked erases it, after join.
  Connection& connection = connections_.emplace_back(Connection{sock, std::move(address), {}});
  connection.thread = std::thread([this, &connection, accepted] { serve(connection, accepted); });
  return true;
}

void GridHttpServer::serve(Connection& connection, Clock::time_point accepted) {
  ConnectionStream stream(connection.sock, limits_.write_bound);
  Clock::time_point request_start = accepted;
  // The request whose count reaches keep_alive_max_count_ is processed as the last and the
  // connection ends after it.
  for (size_t count = 1;; ++count) {
    // The head bound runs from when the request began: acceptance for the first, and for later
    // ones the moment more bytes were seen.
    stream.set_read_deadline(request_start + limits_.head_bound);
    const bool last = count >= keep_alive_max_count_;
    bool closed = false;
    const bool answered = process_request(stream, last, closed, [&](httplib::Request& req) {
      // Gives routes the address the connection came in on, which the Host check compares against.
      stream.get_local_ip_and_port(req.local_addr, req.local_port);
    });
    // Ends on a failed or closing answer, the last allowed request, a head timeout, or no bytes of
    // a next request within idle_bound.
    if (!answered || closed || last || stream.timed_out() ||
        !stream.more_before(Clock::now() + limits_.idle_bound))
      break;
    request_start = Clock::now();
  }
  // Closing and marking done under mutex_ keeps close_connections from shutting down a descriptor
  // already closed here.
  std::lock_guard lock(mutex_);
  ::shutdown(connection.sock, SHUT_RDWR);
  ::close(connection.sock);
  connection.done = true;
  ended_.notify_all();
}

void GridHttpServer::reap_locked() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // Safe under mutex_: done is set while the thread holds mutex_, so seeing it means the thread
    // has let go and only returns.
    it->thread.join();
    it = connections_.erase(it);
  }
}

void GridHttpServer::close_connections() {
  std::unique_lock lock(mutex_);
  // Set first so that sockets accepted meanwhile are refused.
  closing_ = true;
  for (Connection& connection : connections_)
    if (!connection.done)
      ::shutdown(connection.sock, SHUT_RDWR);
  // Each serve notifies ended_ after marking itself done.
  ended_.wait(lock, [&] {
    return std::all_of(connections_.begin(), connections_.end(),
                       [](const Connection& c) { return c.done; });
  });
  reap_locked();
}

}  // namespace station
