#include "tools/osprey/station/grid_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/files.h"
#include "tools/osprey/station/board_json.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/grid_host.h"
#include "tools/osprey/station/grid_http_server.h"
#include "tools/osprey/station/grid_page.h"

namespace station {
namespace {

// Every stream wakes and sends on every change of the board; a few keep
// that cheap for the line.
constexpr unsigned kMaxStreams = 6;
// How long a stream waits for news before it looks whether the server is
// stopping; a keep-alive comment goes out after this many quiet waits.
constexpr std::chrono::milliseconds kWaitBound{200};
constexpr unsigned kQuietWaitsPerKeepAlive = 75;
// How long stop() lets the streams of a closed board send their last snapshot.
constexpr std::chrono::milliseconds kFarewell{1000};
constexpr size_t kMaxReportBytes = 16u << 20;
constexpr size_t kMaxSummaryBytes = 64u << 20;
// The pages: style and script inline, nothing from elsewhere, nothing sent.
constexpr char kPagePolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'";

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("Not found\n", "text/plain; charset=utf-8");
}

void serve_page(std::string_view page, httplib::Response& res) {
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_content(page.data(), page.size(), "text/html; charset=utf-8");
}

// A file of the reports folder, read at its size; 404 when it is missing or
// no regular file, 500 when it is over `max_bytes`.
void serve_file(const std::string& folder, const std::string& name, size_t max_bytes,
                const char* content_type, httplib::Response& res) {
  auto bytes = platform::files::read_file_in_folder(folder, name, max_bytes + 1);
  if (!bytes)
    return not_found(res);
  if (bytes->size() > max_bytes) {
    res.status = 500;
    res.set_content(name + " is larger than " + std::to_string(max_bytes >> 20) + " MiB\n",
                    "text/plain; charset=utf-8");
    return;
  }
  res.set_content(reinterpret_cast<const char*>(bytes->data()), bytes->size(), content_type);
}

// Report names are plain file names; anything that could leave the folder
// or name a hidden file is no report.
bool is_report_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.')
    return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain)
      return false;
  }
  return name.ends_with(".json");
}

std::string host_for_url(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

// Where one event stream is.
class EventStream {
 public:
  bool sent_first = false;
  uint64_t seen = 0;
  unsigned quiet_waits = 0;
};

GridServer::GridServer(const Board& board, GridOptions options)
    : board_(board),
      options_(std::move(options)),
      server_(std::make_unique<GridHttpServer>(options_.limits)) {
  add_routes();
}

GridServer::~GridServer() {
  stop();
}

std::string GridServer::url() const {
  return "http://" + host_for_url(options_.address) + ":" + std::to_string(port_) + "/";
}

void GridServer::add_routes() {
  using httplib::Request;
  using httplib::Response;
  // The library's default also sets SO_REUSEPORT, which lets a second
  // station listen on the same port and take half of the requests.
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  });
  // Only for the names the station is reached by, and read-only: only GET
  // is served, and only on the routes below.
  server_->set_pre_routing_handler([this](const Request& req, Response& res) {
    if (!is_own_host(req.get_header_value("Host"), port_, options_.address, req.local_addr)) {
      res.status = 421;
      res.set_content("This station answers to its own address only\n",
                      "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "GET")
      return httplib::Server::HandlerResponse::Unhandled;
    not_found(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->set_error_handler([](const Request&, Response& res) {
    if (res.status == 404)
      not_found(res);
  });

  server_->Get("/", [](const Request&, Response& res) { serve_page(grid_page(), res); });

  server_->Get("/events", [this](const Request&, Response& res) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || streams_ >= kMaxStreams) {
        res.status = 503;
        res.set_content("Too many open grids\n", "text/plain; charset=utf-8");
        return;
      }
      ++streams_;
    }
    auto stream = std::make_shared<EventStream>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) { return send_next_event(*stream, sink); },
        [this](bool) {
          std::lock_guard lock(mutex_);
          --streams_;
          changed_.notify_all();
        });
  });

  server_->Get(R"(/reports/([^/]+))", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    if (!is_report_name(name))
      return not_found(res);
    serve_file(options_.reports_folder, name, kMaxReportBytes, "application/json", res);
  });

  // The same report as a page; it fetches the JSON above.
  server_->Get(R"(/report/([^/]+))", [this](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    if (!is_report_name(name) ||
        !platform::files::read_file_in_folder(options_.reports_folder, name, kMaxReportBytes))
      return not_found(res);
    serve_page(report_page(), res);
  });

  server_->Get("/" + std::string(kSummaryFile), [this](const Request&, Response& res) {
    serve_file(options_.reports_folder, kSummaryFile, kMaxSummaryBytes, "text/csv; charset=utf-8",
               res);
  });
}

std::shared_ptr<const std::string> GridServer::event_of(const BoardSnapshot& snapshot) {
  std::lock_guard lock(event_mutex_);
  if (!event_ || event_version_ != snapshot.version) {
    event_ = std::make_shared<const std::string>("data: " + board_json_line(snapshot) + "\n\n");
    event_version_ = snapshot.version;
  }
  return event_;
}

bool GridServer::send_next_event(EventStream& stream, httplib::DataSink& sink) {
  const BoardSnapshot snapshot =
      stream.sent_first ? board_.wait_for_change(stream.seen, kWaitBound) : board_.snapshot();
  if (!stream.sent_first || snapshot.version != stream.seen) {
    stream.sent_first = true;
    stream.seen = snapshot.version;
    stream.quiet_waits = 0;
    const std::shared_ptr<const std::string> event = event_of(snapshot);
    if (!sink.write(event->data(), event->size()))
      return false;
    if (snapshot.closed)
      sink.done();
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      sink.done();
      return true;
    }
  }
  if (++stream.quiet_waits == kQuietWaitsPerKeepAlive) {
    stream.quiet_waits = 0;
    static constexpr std::string_view keep_alive = ": keep-alive\n\n";
    return sink.write(keep_alive.data(), keep_alive.size());
  }
  return true;
}

bool GridServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr)
      *error = why;
    return false;
  };
  if (listener_.joinable())
    return fail("the port grid is already being served");
  const std::string where = host_for_url(options_.address) + ":" + std::to_string(options_.port);
  errno = 0;
  int port = -1;
  if (options_.port == 0)
    port = server_->bind_to_any_port(options_.address);
  else if (server_->bind_to_port(options_.address, options_.port))
    port = options_.port;
  if (port <= 0) {
    const int cause = errno;
    return fail("cannot listen on " + where +
                (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
  }
  port_ = static_cast<uint16_t>(port);
  {
    std::lock_guard lock(mutex_);
    listening_ = true;
    stopping_ = false;
  }
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    std::lock_guard lock(mutex_);
    listening_ = false;
    changed_.notify_all();
  });
  return true;
}

void GridServer::stop() {
  if (!listener_.joinable())
    return;
  std::unique_lock lock(mutex_);
  if (board_.snapshot().closed)
    changed_.wait_for(lock, kFarewell, [&] { return streams_ == 0; });
  stopping_ = true;
  // The listener may not have started listening yet; ask it to stop once it has.
  bool asked = false;
  while (listening_) {
    if (!asked && server_->is_running()) {
      lock.unlock();
      server_->stop();
      lock.lock();
      asked = true;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !listening_; });
  }
  lock.unlock();
  listener_.join();
  server_->close_connections();
}

}  // namespace station
