/*
 * Tests GridServer, which serves a Board over HTTP: one self-contained page at /, a stream of JSON
 * snapshots at /events, and files from a reports folder at /reports/NAME, with other requests
 * answered 404. The fixture builds a 2x2 board and options with port 0. start() creates and starts
 * the server, so a test can change options_ first. EventWatcher keeps an /events request open on
 * its own thread and lets the test wait, within a bound, for text to arrive or for the stream to
 * end. The last test checks that board_json_line turns bytes that are not UTF-8 into replacement
 * characters.
 */
#include "tools/osprey/station/grid_server.h"

#include <httplib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tools/osprey/station/board_json.h"

namespace station {
namespace {

using testing::HasSubstr;
using testing::Not;

// Upper bound on every wait, so a stream that never sends the expected text fails the test instead
// of hanging it.
constexpr auto kBound = std::chrono::seconds(20);

// Builds a cell whose port path follows hub and port; for example, cell(2, 2) gives "1-2.2", the
// last cell of the fixture's layout.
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
  GridServerTest() {
    std::filesystem::create_directory(reports_);
    board_.set_layout({cell(1, 1), cell(1, 2), cell(2, 1), cell(2, 2)});
    // Port 0 lets the system pick a free port; port() reports the one actually bound, which is why
    // start() asserts that it is not 0.
    options_.port = 0;
    options_.reports_folder = reports_.string();
  }

  void start() {
    // Built here rather than in the constructor, so a test can rewrite options_ before the server
    // reads them.
    server_ = std::make_unique<GridServer>(board_, options_);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    ASSERT_NE(server_->port(), 0);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5);
    // A 20-second read timeout, the same as kBound, lets an event stream sit quiet while a test
    // waits on it.
    c.set_read_timeout(20);
    return c;
  }

  testing_support::TempFolder root_;
  // Relies on root_ being declared, and so constructed, above this member.
  std::filesystem::path reports_ = root_.path() / "reports";
  Board board_;
  GridOptions options_;
  std::unique_ptr<GridServer> server_;
};

// Collects an event stream on its own thread; the test waits for what it
// expects with a bound.
class EventWatcher {
 public:
  explicit EventWatcher(httplib::Client client) : client_(std::move(client)) {
    thread_ = std::thread([this] {
      // Runs on the watcher's thread: each chunk is appended under the lock and wakes any waiters,
      // and returning false once quit_ is set makes the client abort the stream.
      auto result = client_.Get("/events", [this](const char* data, size_t length) {
        std::lock_guard lock(mutex_);
        text_.append(data, length);
        changed_.notify_all();
        return !quit_;
      });
      // Reached when the stream ends from either side; the status is -1 when the request produced
      // no response at all.
      std::lock_guard lock(mutex_);
      ended_ = true;
      status_ = result ? result->status : -1;
      changed_.notify_all();
    });
  }
  // Setting quit_ alone only stops the stream at the next chunk, so stop() is called to break a
  // Get that is blocked waiting; the join then keeps the thread from outliving the members it
  // uses.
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
    // The predicate is also checked before waiting, so text that arrived earlier counts; a false
    // result means kBound passed without the text appearing.
    return changed_.wait_for(lock, kBound, [&] { return text_.find(needle) != std::string::npos; });
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    // True once the Get has returned; false if that has not happened within kBound.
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
  std::thread thread_;
};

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
  EXPECT_THAT(res->body, Not(HasSubstr("http")));
}

TEST_F(GridServerTest, EverythingButThePageEventsAndReportsIsNotFound) {
  // The report exists, so each 404 below comes from the path or method alone, which the last line
  // confirms by fetching the report.
  std::ofstream(reports_ / "A1.json") << "{}";
  start();
  // Near misses of the served paths: other names, trailing slashes, a sub-path of /events, and
  // methods other than GET, HEAD included.
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/index.html"}, {"GET", "/events/1"},           {"GET", "/reports"},
      {"GET", "/reports/"},   {"GET", "/reports/A1.json/"},   {"POST", "/"},
      {"PUT", "/events"},     {"DELETE", "/reports/A1.json"}, {"HEAD", "/"},
      {"OPTIONS", "/"},       {"PATCH", "/reports/A1.json"},
  };
  auto c = client();
  for (const auto& [method, path] : requests) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    auto res = c.send(req);
    ASSERT_TRUE(res) << method << " " << path;
    EXPECT_EQ(res->status, 404) << method << " " << path;
  }
  EXPECT_EQ(c.Get("/reports/A1.json")->status, 200);
}

TEST_F(GridServerTest, ServesReportsButNothingOutsideTheirFolder) {
  const std::string report = R"({"serial":"A1B2","result":"pass"})";
  std::ofstream(reports_ / "A1B2_20261217-101500.json") << report;
  // What an escape would reach.
  std::ofstream(root_.path() / "secret.json") << R"({"secret":true})";
  // Each of these sits inside the reports folder and must still be refused: a symlink leading out,
  // a FIFO, a directory with a .json name, a hidden file and a file that is not JSON.
  std::filesystem::create_symlink(root_.path() / "secret.json", reports_ / "link.json");
  ASSERT_EQ(::mkfifo((reports_ / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(reports_ / "folder.json");
  std::ofstream(reports_ / ".hidden.json") << "{}";
  std::ofstream(reports_ / "summary.csv") << "serial,result\n";
  start();

  auto c = client();
  auto res = c.Get("/reports/A1B2_20261217-101500.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, report);
  EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));

  // Builds the secret file's absolute path with each slash sent as %2F, so the path only forms
  // once the server decodes the segment.
  std::string absolute = "/reports/";
  for (char c : (root_.path() / "secret.json").string())
    absolute += c == '/' ? std::string("%2F") : std::string(1, c);
  // Plain and percent-encoded parent steps, the encoded absolute path, each special file, a
  // missing report and an embedded NUL must all give 404 without leaking the secret's content.
  for (const std::string path :
       {"/reports/../secret.json", "/reports/%2e%2e%2fsecret.json", "/reports/..%2Fsecret.json",
        "/reports/%2e%2e/secret.json", absolute.c_str(), "/reports/link.json", "/reports/fifo.json",
        "/reports/folder.json", "/reports/.hidden.json", "/reports/summary.csv",
        "/reports/missing.json", "/reports/A1B2%00.json"}) {
    auto escaped = c.Get(path);
    ASSERT_TRUE(escaped) << path;
    EXPECT_EQ(escaped->status, 404) << path;
    EXPECT_THAT(escaped->body, Not(HasSubstr("secret"))) << path;
  }
}

TEST_F(GridServerTest, EventsCarryTheBoardAndEveryChangeUntilItCloses) {
  start();
  EventWatcher watcher(client());
  // The first event carries the whole board; waiting for "1-2.2", the last cell, shows that the
  // initial snapshot has fully arrived.
  ASSERT_TRUE(watcher.wait_for("\"port_path\":\"1-2.2\"")) << watcher.text();

  PortCell running = cell(2, 1);
  running.state = CellState::running;
  running.step = 3;
  running.steps = 5;
  running.step_name = "scan";
  running.serial = "SN-42";
  board_.update(running);
  ASSERT_TRUE(watcher.wait_for("\"serial\":\"SN-42\"")) << watcher.text();
  // The snapshot also counts cells per state, and one cell is now running.
  EXPECT_THAT(watcher.text(), HasSubstr("\"running\":1"));

  // Closing the board ends the stream normally, with status 200 and a final snapshot marked
  // closed.
  board_.close();
  ASSERT_TRUE(watcher.wait_for_end());
  EXPECT_EQ(watcher.status(), 200);
  const std::string text = watcher.text();
  EXPECT_THAT(text, HasSubstr("\"closed\":true"));
  // Every event is one "data:" line of JSON.
  std::istringstream lines(text);
  // Blank lines separate events and are skipped; every other line must be a data field that holds
  // a JSON object.
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    ASSERT_TRUE(line.starts_with("data: {")) << line;
  }
}

TEST_F(GridServerTest, StopReturnsWhileAClientWatches) {
  start();
  EventWatcher watcher(client());
  // Waiting for the first event makes sure the stream is open before stop() runs.
  ASSERT_TRUE(watcher.wait_for("data: "));
  // stop() runs on another thread so the test can bound it; a stop that waited for the open stream
  // to finish would miss kBound.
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
    // Each watcher is connected and has its first event before the next one is made, so all three
    // are open when the board closes.
    watchers.push_back(std::make_unique<EventWatcher>(client()));
    ASSERT_TRUE(watchers.back()->wait_for("data: "));
  }
  board_.close();
  // stop() follows close() at once, yet each stream must still deliver the closed snapshot before
  // it ends.
  server_->stop();
  for (auto& watcher : watchers) {
    EXPECT_TRUE(watcher->wait_for_end());
    EXPECT_THAT(watcher->text(), HasSubstr("\"closed\":true"));
  }
}

// The listening socket as the kernel lists it, e.g. "0100007F" for 127.0.0.1.
std::string listening_address(uint16_t port) {
  // Skips the header line, then reads each socket's slot, hex local address:port and state; state
  // 0A marks a listening socket, and the port after the colon is hex, so 8080 appears as "1F90".
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = local.find(':');
    if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
      return local.substr(0, colon);
  }
  // Returned when no listening socket has this port.
  return "not listening";
}

TEST_F(GridServerTest, ListensOnLoopbackUnlessToldAndSaysWhyItCannotListen) {
  // Starts from fresh options so only the defaults decide the bind address, then sets port 0 and
  // the reports folder again.
  options_ = GridOptions{};
  options_.port = 0;
  options_.reports_folder = reports_.string();
  start();
  EXPECT_EQ(listening_address(server_->port()), "0100007F");
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");

  GridOptions taken;
  taken.port = server_->port();
  // A second server asked to use the first one's port must fail start() and name the address it
  // could not take.
  GridServer second(board_, taken);
  std::string error;
  EXPECT_FALSE(second.start(&error));
  EXPECT_THAT(error, HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(taken.port)));
}

TEST(BoardJson, TextThatIsNotUtf8IsShownNotThrown) {
  BoardSnapshot snapshot;
  PortCell bad = cell(1, 1);
  // Two bytes that are not valid UTF-8; each must come out as U+FFFD, encoded as EF BF BD.
  bad.serial = "AB\xff\xfe";
  snapshot.cells.push_back(bad);
  EXPECT_THAT(board_json_line(snapshot), HasSubstr("\"serial\":\"AB\xef\xbf\xbd\xef\xbf\xbd\""));
}

}  // namespace
}  // namespace station
