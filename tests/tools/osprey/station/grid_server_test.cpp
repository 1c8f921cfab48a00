/*
 * Drives a real GridServer over loopback HTTP to check routing, path containment, Host checks, the
 * event stream, shutdown and memory use. The fixture builds a 2x2 Board and a reports folder
 * inside a temporary root, and start() puts the server on a port the kernel picks, so start() must
 * run before client(), port() or url(). Tests share board_ with the server: calls to board_.update
 * and board_.close reach open event streams as new snapshots. EventWatcher reads /events on its
 * own thread, and Trickler drips a request head that never ends over a raw socket. Both offer
 * waits bounded by kBound, so a missing event fails a test instead of hanging it.
 */
#include "tools/osprey/station/grid_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tools/osprey/station/grid_host.h"

namespace station {
namespace {

using testing::HasSubstr;
using testing::Not;

// One limit for every wait in this file, so a condition that never arrives fails the test after 20
// seconds.
constexpr auto kBound = std::chrono::seconds(20);

// For example, cell(1, 2) gives hub name "Hub 1" and port path "1-1.2"; the event tests look for
// these strings in the JSON.
PortCell cell(unsigned hub, unsigned port) {
  PortCell c;
  c.hub_index = hub;
  c.hub_name = "Hub " + std::to_string(hub);
  c.port = port;
  c.port_path = "1-" + std::to_string(hub) + "." + std::to_string(port);
  return c;
}

// A server on a free loopback port over a 2x2 board, with a reports folder
// inside a folder that also holds a file the reports must never reach.
class GridServerTest : public testing::Test {
 protected:
  // Runs before any server exists, so a test may still change options_ or write reports before
  // calling start(); port 0 lets the OS choose a free port.
  GridServerTest() {
    std::filesystem::create_directory(reports_);
    // Four cells make the 2x2 board; the last one, "1-2.2", is what the event test waits for as
    // proof that the whole board was sent.
    board_.set_layout({cell(1, 1), cell(1, 2), cell(2, 1), cell(2, 2)});
    options_.port = 0;
    options_.reports_folder = reports_.string();
  }

  // In gtest a failed ASSERT inside this void helper returns only from the helper, so the calling
  // test keeps running after a failed start.
  void start() {
    server_ = std::make_unique<GridServer>(board_, options_);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    ASSERT_NE(server_->port(), 0);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
  }

  // Declared before reports_ because members are built in declaration order, and reports_ is
  // computed from root_.path().
  testing_support::TempFolder root_;
  std::filesystem::path reports_ = root_.path() / "reports";
  Board board_;
  GridOptions options_;
  std::unique_ptr<GridServer> server_;
};

// Collects an event stream on its own thread; the test waits for what it
// expects with a bound.
class EventWatcher {
 public:
  // The receiver appends each chunk under the lock and wakes waiters; once quit_ is set it returns
  // false, which makes httplib drop the stream.
  explicit EventWatcher(httplib::Client client) : client_(std::move(client)) {
    thread_ = std::thread([this] {
      auto result = client_.Get("/events", [this](const char* data, size_t length) {
        std::lock_guard lock(mutex_);
        text_.append(data, length);
        changed_.notify_all();
        return !quit_;
      });
      // Reached when Get returns for any reason: the server ended the stream, stop() was called,
      // or an error occurred; status_ is -1 when there was no response at all.
      std::lock_guard lock(mutex_);
      ended_ = true;
      status_ = result ? result->status : -1;
      changed_.notify_all();
    });
  }
  // quit_ is set under the lock so the receiver sees it. client_.stop() then breaks a read that
  // may block forever without calling the receiver again. The join must finish before the members
  // the thread uses are destroyed.
  ~EventWatcher() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    client_.stop();
    thread_.join();
  }

  // True once the stream so far holds `needle`.
  bool wait_for(const std::string& needle) {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on every wake; false means kBound passed without the text
    // showing up.
    return changed_.wait_for(lock, kBound, [&] { return text_.find(needle) != std::string::npos; });
  }
  // True once the GET has returned, for whatever reason; false if that has not happened within
  // kBound.
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool quit_ = false, ended_ = false;
  int status_ = 0;
  // Default-built here and assigned in the constructor body, after every member the thread reads
  // already exists.
  std::thread thread_;
};

// The page must be HTML, open an EventSource on /events and carry the styling for running cells.
TEST_F(GridServerTest, ServesTheSelfContainedPage) {
  start();
  auto res = client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(res->body, HasSubstr("new EventSource(\"/events\")"));
  EXPECT_THAT(res->body, HasSubstr(".cell[data-state=\"running\"]"));
  // Style and script are inlined and nothing points elsewhere.
  EXPECT_THAT(res->body, Not(HasSubstr("@GRID_")));
  // Any "http" in the body, such as an absolute link to a stylesheet or script, fails this check.
  EXPECT_THAT(res->body, Not(HasSubstr("http")));
}

TEST_F(GridServerTest, EverythingButThePageEventsAndReportsIsNotFound) {
  std::ofstream(reports_ / "A1.json") << "{}";
  start();
  // Near misses of the served routes: other methods on them, including HEAD and OPTIONS, plus
  // trailing slashes, extra segments and bare folder names.
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/index.html"}, {"GET", "/events/1"},           {"GET", "/reports"},
      {"GET", "/report/"},    {"POST", "/summary.csv"},       {"PUT", "/summary.csv"},
      {"GET", "/reports/"},   {"GET", "/reports/A1.json/"},   {"POST", "/"},
      {"PUT", "/events"},     {"DELETE", "/reports/A1.json"}, {"HEAD", "/"},
      {"OPTIONS", "/"},       {"PATCH", "/reports/A1.json"},
  };
  // One client is reused for every request, so one connection can carry several 404 answers.
  auto c = client();
  for (const auto& [method, path] : requests) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    auto res = c.send(req);
    ASSERT_TRUE(res) << method << " " << path;
    EXPECT_EQ(res->status, 404) << method << " " << path;
  }
  // A1.json exists and is served, so the 404s above for DELETE, PATCH and "/reports/A1.json/" come
  // from the method or path, not from a missing file.
  EXPECT_EQ(c.Get("/reports/A1.json")->status, 200);
}

TEST_F(GridServerTest, ServesReportsButNothingOutsideTheirFolder) {
  const std::string report = R"({"serial":"A1B2","result":"pass"})";
  std::ofstream(reports_ / "A1B2_20261217-101500.json") << report;
  // What an escape would reach.
  std::ofstream(root_.path() / "secret.json") << R"({"secret":true})";
  // A link inside the folder whose target lies outside it.
  std::filesystem::create_symlink(root_.path() / "secret.json", reports_ / "link.json");
  // A FIFO named like a report; opening it for reading would block until something writes to it.
  ASSERT_EQ(::mkfifo((reports_ / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(reports_ / "folder.json");
  std::ofstream(reports_ / ".hidden.json") << "{}";
  // summary.csv sits in the folder but is served only at /summary.csv, never under /reports/.
  std::ofstream(reports_ / "summary.csv") << "serial,result\n";
  start();

  auto c = client();
  auto res = c.Get("/reports/A1B2_20261217-101500.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, report);
  EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));

  // Each slash is percent-encoded, so for example "/tmp/x/secret.json" becomes
  // "/reports/%2Ftmp%2Fx%2Fsecret.json": a single path segment that decodes to an absolute path.
  std::string absolute = "/reports/";
  for (char c : (root_.path() / "secret.json").string())
    absolute += c == '/' ? std::string("%2F") : std::string(1, c);
  // The loop variable is a std::string built from each literal or from absolute.c_str(); the list
  // holds raw and encoded dot-dot forms, each special file made above, a missing name and an
  // embedded NUL.
  for (const std::string path :
       {"/reports/../secret.json", "/reports/%2e%2e%2fsecret.json", "/reports/..%2Fsecret.json",
        "/reports/%2e%2e/secret.json", absolute.c_str(), "/reports/link.json", "/reports/fifo.json",
        "/reports/folder.json", "/reports/.hidden.json", "/reports/summary.csv",
        "/reports/missing.json", "/reports/A1B2%00.json"}) {
    auto escaped = c.Get(path);
    ASSERT_TRUE(escaped) << path;
    EXPECT_EQ(escaped->status, 404) << path;
    // Beyond the status, the error body must not echo any of the outside file's content.
    EXPECT_THAT(escaped->body, Not(HasSubstr("secret"))) << path;
  }
}

// Checks three things in turn: the first event carries the whole board, an update adds an event
// with the changed cell and the running count, and close() ends the stream with status 200 after a
// closed flag.
TEST_F(GridServerTest, EventsCarryTheBoardAndEveryChangeUntilItCloses) {
  start();
  EventWatcher watcher(client());
  ASSERT_TRUE(watcher.wait_for("\"port_path\":\"1-2.2\"")) << watcher.text();

  PortCell running = cell(2, 1);
  running.state = CellState::running;
  running.step = 3;
  running.steps = 5;
  running.step_name = "scan";
  running.serial = "SN-42";
  // Goes through the board the server also holds; the server pushes nothing until this call.
  board_.update(running);
  ASSERT_TRUE(watcher.wait_for("\"serial\":\"SN-42\"")) << watcher.text();
  // Besides the cells, the snapshot carries a count of cells that are running.
  EXPECT_THAT(watcher.text(), HasSubstr("\"running\":1"));

  board_.close();
  ASSERT_TRUE(watcher.wait_for_end());
  EXPECT_EQ(watcher.status(), 200);
  const std::string text = watcher.text();
  EXPECT_THAT(text, HasSubstr("\"closed\":true"));
  // Every event is one "data:" line of JSON.
  std::istringstream lines(text);
  // Events are separated by blank lines, which are skipped; every other line must open a JSON
  // object after "data: ".
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    ASSERT_TRUE(line.starts_with("data: {")) << line;
  }
}

// stop() must not wait for an open event stream to end by itself.
TEST_F(GridServerTest, StopReturnsWhileAClientWatches) {
  start();
  EventWatcher watcher(client());
  // The first event shows the stream is being served before stop() is called.
  ASSERT_TRUE(watcher.wait_for("data: "));
  // Run on its own thread so a stop() that hangs fails after kBound instead of blocking the test
  // forever.
  auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
  ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(watcher.wait_for_end());
}

// The station closes the board and stops the server right away; every
// page must still learn that the run is over.
TEST_F(GridServerTest, StopLetsTheLastSnapshotOfAClosedBoardOut) {
  start();
  std::vector<std::unique_ptr<EventWatcher>> watchers;
  for (int i = 0; i < 3; ++i) {
    watchers.push_back(std::make_unique<EventWatcher>(client()));
    // Each watcher must have its first event before the board closes; otherwise the final snapshot
    // could be its only one.
    ASSERT_TRUE(watchers.back()->wait_for("data: "));
  }
  board_.close();
  // No wait between close() and stop(): the closed snapshot must still get out on every stream
  // before it ends.
  server_->stop();
  for (auto& watcher : watchers) {
    EXPECT_TRUE(watcher->wait_for_end());
    EXPECT_THAT(watcher->text(), HasSubstr("\"closed\":true"));
  }
}

// The listening socket as the kernel lists it, e.g. "0100007F" for 127.0.0.1.
std::string listening_address(uint16_t port) {
  // The first line is a header. Each row then gives slot, local "ADDR:PORT" in hex, remote address
  // and state. For example, a local "0100007F:1F96" is port 8086. Only the IPv4 table is read, so
  // a socket that listens only on IPv6 gives "not listening".
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = local.find(':');
    // "0A" is the kernel's listen state; the port field is parsed as hex before it is compared.
    if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
      return local.substr(0, colon);
  }
  return "not listening";
}

TEST_F(GridServerTest, ListensOnLoopbackUnlessToldAndSaysWhyItCannotListen) {
  // Reset to defaults so the bind address is the one the server picks by itself, which must be
  // loopback only.
  options_ = GridOptions{};
  options_.port = 0;
  options_.reports_folder = reports_.string();
  start();
  EXPECT_EQ(listening_address(server_->port()), "0100007F");
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");

  // A second server asking for the port already taken must fail, and its error must name the
  // address and port.
  GridOptions taken;
  taken.port = server_->port();
  GridServer second(board_, taken);
  std::string error;
  EXPECT_FALSE(second.start(&error));
  EXPECT_THAT(error, HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(taken.port)));
}

TEST_F(GridServerTest, ServesTheSummaryAndAReadablePageOfEachReport) {
  const std::string summary = "time,serial\n2026-12-17 10:15:00,A1\n";
  std::ofstream(reports_ / "summary.csv") << summary;
  std::ofstream(reports_ / "A1.json") << R"({"serial":"A1","state":"pass"})";
  std::ofstream(root_.path() / "secret.json") << "{}";
  start();
  auto c = client();
  auto csv = c.Get("/summary.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_EQ(csv->body, summary);
  EXPECT_THAT(csv->get_header_value("Content-Type"), HasSubstr("text/csv"));

  // A page for a report is served at /report/ in addition to the raw JSON at /reports/.
  auto page = c.Get("/report/A1.json");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  // The report page must carry a policy that blocks every source not allowed explicitly.
  EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("default-src 'none'"));
  // The page loads the report with fetch instead of having it inlined.
  EXPECT_THAT(page->body, HasSubstr("fetch(source"));
  EXPECT_THAT(page->body, Not(HasSubstr("@GRID_")));
  // The readable page follows the same rules as /reports/: a missing name, an escape, or a file
  // that is not a report all give 404.
  for (const char* path :
       {"/report/missing.json", "/report/..%2Fsecret.json", "/report/summary.csv"})
    EXPECT_EQ(c.Get(path)->status, 404) << path;
}

// is_own_host takes the Host header, the expected port, the listen address and the local address
// the connection came in on; each row gives the expected verdict.
TEST(GridHost, OnlyTheNamesTheStationIsReachedByAreItsOwn) {
  struct Case {
    const char* host;
    const char* listen;
    const char* local;
    bool own;
  };
  const Case cases[] = {
      {"127.0.0.1:8086", "127.0.0.1", "127.0.0.1", true},
      {"localhost:8086", "127.0.0.1", "127.0.0.1", true},
      {"LocalHost:8086", "127.0.0.1", "127.0.0.1", true},
      {"[::1]:8086", "127.0.0.1", "127.0.0.1", true},
      // A page of another site whose name was pointed at this machine.
      {"attacker.example:8086", "127.0.0.1", "127.0.0.1", false},
      {"localhost.attacker.example:8086", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1.attacker.example:8086", "127.0.0.1", "127.0.0.1", false},
      // Another port, or none (80).
      {"127.0.0.1:8087", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", false},
      {"localhost", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:8086x", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:65622", "127.0.0.1", "127.0.0.1", false},  // 8086 + 65536
      // Written wrong: IPv6 without brackets, IPv4 within them, no name.
      {"::1:8086", "127.0.0.1", "127.0.0.1", false},
      {"[127.0.0.1]:8086", "127.0.0.1", "127.0.0.1", false},
      {"[::1]8086", "127.0.0.1", "127.0.0.1", false},
      {":8086", "127.0.0.1", "127.0.0.1", false},
      {"", "127.0.0.1", "127.0.0.1", false},
      // Listening on one interface, or on all and reached by one.
      {"192.168.1.5:8086", "192.168.1.5", "192.168.1.5", true},
      {"192.168.1.5:8086", "0.0.0.0", "192.168.1.5", true},
      {"192.168.1.6:8086", "0.0.0.0", "192.168.1.5", false},
      {"192.168.1.5:8086", "::", "::ffff:192.168.1.5", true},
      {"[fd00::5]:8086", "::", "fd00::5", true},
  };
  // Each failure message shows the host, the listen address and the local address, so a failing
  // row can be found.
  for (const Case& c : cases)
    EXPECT_EQ(is_own_host(c.host, 8086, c.listen, c.local), c.own)
        << c.host << " on " << c.listen << " reached at " << c.local;
  // The port-less rows above fail only because 8086 is expected; with 80, the HTTP default, a bare
  // name is accepted.
  EXPECT_TRUE(is_own_host("localhost", 80, "127.0.0.1", "127.0.0.1"));
}

// Every route answers 421 to a foreign Host without leaking content. Own hosts get 200 with no
// CORS header, even when Origin is foreign.
TEST_F(GridServerTest, AnswersOnlyItsOwnHostAndNeverWithACorsHeader) {
  std::ofstream(reports_ / "A1.json") << R"({"serial":"SECRET-SERIAL"})";
  std::ofstream(reports_ / "summary.csv") << "SECRET-SERIAL\n";
  start();
  const std::string port = std::to_string(server_->port());
  auto c = client();
  for (const char* path : {"/", "/events", "/reports/A1.json", "/report/A1.json", "/summary.csv"}) {
    // Host and Origin both carry a foreign name with the right port, as a browser sends them when
    // another name resolves to this machine.
    const httplib::Headers rebound = {{"Host", "attacker.example:" + port},
                                      {"Origin", "http://attacker.example:" + port}};
    auto res = c.Get(path, rebound);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 421) << path;
    EXPECT_THAT(res->body, Not(HasSubstr("SECRET"))) << path;
  }
  for (const std::string& host : {"localhost:" + port, "127.0.0.1:" + port}) {
    auto res =
        c.Get("/reports/A1.json", {{"Host", host}, {"Origin", "http://attacker.example:" + port}});
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 200) << host;
    // No Access-Control- header of any kind may appear, so the browser refuses the body to the
    // foreign origin.
    for (const auto& [name, value] : res->headers)
      EXPECT_FALSE(name.starts_with("Access-Control-")) << name << ": " << value;
  }
}

// A client that sends a request head a byte at a time and never ends it,
// from `from` (any 127.x.y.z address reaches the loopback server).
class Trickler {
 public:
  // The socket is bound to `from` while sin_port is still zero, so the OS picks the source port;
  // only then are port and address changed for the connect.
  explicit Trickler(uint16_t port, const char* from = "127.0.0.1")
      : sock_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    EXPECT_EQ(::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The start time against which kept() measures how long the server held the connection.
    connected_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { trickle(); });
  }
  // quit_ ends the loop within one 20 ms poll; the socket is closed only after the join because
  // the thread still uses it.
  ~Trickler() {
    quit_ = true;
    thread_.join();
    ::close(sock_);
  }

  // How long the server kept the connection, once it closed it within the
  // bound.
  std::optional<std::chrono::milliseconds> kept() {
    std::unique_lock lock(mutex_);
    // nullopt means the server had not closed the connection within kBound.
    if (!changed_.wait_for(lock, kBound, [&] { return closed_.has_value(); }))
      return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*closed_ - connected_);
  }
  std::string answer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 private:
  void trickle() {
    // The head is never ended by a blank line; after its bytes the loop sends 'a' forever, so the
    // X-Slow value keeps growing.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (size_t sent = 0; !quit_; ++sent) {
      const char byte = sent < head.size() ? head[sent] : 'a';
      // MSG_NOSIGNAL makes a send on a connection the server closed fail with an error instead of
      // raising SIGPIPE, which ends the loop.
      if (::send(sock_, &byte, 1, MSG_NOSIGNAL) != 1)
        break;
      // Between two bytes, watch for the server's answer or its close.
      pollfd one{sock_, POLLIN, 0};
      // The 20 ms poll also paces the trickle at about one byte per 20 ms.
      if (::poll(&one, 1, 20) == 1) {
        char buffer[512];
        const ssize_t got = ::recv(sock_, buffer, sizeof buffer, 0);
        // Zero means the server closed the connection; a negative value is an error; both end the
        // trickle.
        if (got <= 0)
          break;
        std::lock_guard lock(mutex_);
        answer_.append(buffer, static_cast<size_t>(got));
      }
    }
    std::lock_guard lock(mutex_);
    // Recorded however the loop ended, including through quit_, and waiters in kept() are woken.
    closed_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }

  int sock_;
  std::chrono::steady_clock::time_point connected_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> closed_;
  std::string answer_;
  std::thread thread_;
};

TEST_F(GridServerTest, SlowClientsAreCutOffAtTheHeadBoundAndNeverHoldThePage) {
  // A 500 ms head bound, so a client whose head is not complete by then must be closed.
  options_.limits.head_bound = std::chrono::milliseconds(500);
  start();
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 8; ++i)
    slow.push_back(std::make_unique<Trickler>(server_->port()));
  // While all eight trickle, the page and the events answer.
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  {
    EventWatcher watcher(client());
    // In its own scope, so the watcher's destructor ends its stream before the tricklers are
    // checked.
    EXPECT_TRUE(watcher.wait_for("data: "));
  }
  for (auto& client : slow) {
    const auto kept = client->kept();
    ASSERT_TRUE(kept.has_value()) << "a slow client was kept beyond the bound";
    // At least 400 ms: a connection closed well before the 500 ms bound would mean the server is
    // not measuring from the connect.
    EXPECT_GE(kept->count(), 400);
    // An empty answer means the server closed the connection without writing any response.
    EXPECT_EQ(client->answer(), "");  // cut off, not answered
  }
}

TEST_F(GridServerTest, StopClosesEveryClientConnectionAtOnce) {
  // A one-minute head bound, so within kBound only stop() can close the tricklers.
  options_.limits.head_bound = std::chrono::minutes(1);
  start();
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 8; ++i)
    slow.push_back(std::make_unique<Trickler>(server_->port()));
  auto idle = client();  // a kept-alive connection between two requests
  idle.set_keep_alive(true);
  ASSERT_EQ(idle.Get("/")->status, 200);
  // Every trickler is being served before the server stops.
  EXPECT_EQ(client().Get("/")->status, 200);

  const auto before = std::chrono::steady_clock::now();
  auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
  ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);
  // Far below the one-minute head bound: stop() must close connections itself instead of waiting
  // for their heads to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  for (auto& client : slow)
    EXPECT_TRUE(client->kept().has_value());
}

TEST_F(GridServerTest, OneAddressCannotTakeEveryConnection) {
  options_.limits.head_bound = std::chrono::minutes(1);
  options_.limits.max_per_address = 3;
  start();
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 3; ++i)
    slow.push_back(std::make_unique<Trickler>(server_->port(), "127.0.0.2"));
  Trickler one_more(server_->port(), "127.0.0.2");
  ASSERT_TRUE(one_more.kept().has_value());
  // The fourth connection from the same address gets a 503 answer and is closed.
  EXPECT_THAT(one_more.answer(), HasSubstr("503"));
  // Another address is served.
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

// Peak resident memory since the last reset, in KiB.
long peak_kib(bool reset) {
  // Writing 5 to clear_refs resets the peak resident size the kernel reports as VmHWM.
  if (reset)
    std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:"))
      return std::stol(line.substr(6));
  return -1;
}

TEST_F(GridServerTest, ReportsAreReadAtTheirSize) {
  // A report of about 4 KB, so the memory it needs per request is small and known.
  const std::string report = "{\"serial\":\"A1\",\"pad\":\"" + std::string(4000, 'x') + "\"}";
  std::ofstream(reports_ / "A1.json") << report;
  start();
  const long before = peak_kib(true);
  std::vector<std::thread> clients;
  std::atomic<int> served{0};
  // Four at a time: a closed connection's thread may still be winding down
  // when its client opens the next, and both count against the per-address cap.
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      auto c = client();
      for (int n = 0; n < 16; ++n)
        if (auto res = c.Get("/reports/A1.json"); res && res->body == report)
          ++served;
    });
  for (std::thread& t : clients)
    t.join();
  // 64 is four threads times 16 requests, and it is reached only if every body matched the report
  // exactly.
  EXPECT_EQ(served, 64);
  // A 16 MiB buffer per request would show many times over.
  EXPECT_LT(peak_kib(false) - before, 12 * 1024);
}
}  // namespace
}  // namespace station
