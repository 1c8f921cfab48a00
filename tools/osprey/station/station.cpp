#include "tools/osprey/station/station.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/interrupt/interrupt.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/drive_run.h"
#include "tools/osprey/station/port_place.h"

namespace station {
namespace {

constexpr int kPortRecords = 32;
constexpr int kHubRecords = 32;
constexpr unsigned kHubPorts = 4;  // the hub records note ports 1 to 4
constexpr BYTE kWalkOnly = 0x80;   // walk the port, refresh nothing
constexpr BYTE kRefresh = 0x07;    // refresh the record for any change

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A drive's run on its own thread; `done` once its report is kept.
struct Active {
  std::unique_ptr<DriveRun> run;
  std::thread thread;
  DriveSummary summary;
  bool kept = false;
  bool done = false;  // under Line::mutex_
};

// One port of the line, with its record for the polls.
struct Port {
  USBPortRecord record{};
  PortCell cell;
  std::shared_ptr<Active> active;
};

class Line {
 public:
  Line(const Recipe& recipe, const StationOptions& options, Board& board,
       osprey::tool::ComponentSession& session, StationSummary& summary)
      : recipe_(recipe),
        options_(options),
        board_(board),
        ctrl_(session.ctrl()),
        folder_(options.reports),
        summary_(summary) {}

  ~Line() {
    for (Port& port : ports_)
      if (port.active && port.active->thread.joinable())
        port.active->thread.join();
  }

  bool start(std::string& error) {
    if (!folder_.prepare(error))
      return false;
    if (!options_.again)
      passed_ = folder_.passed_reports();
    lay_out();
    std::vector<USBPortRecord> found(kPortRecords);
    ctrl_.EnumerateScanUSBPort(found.data());
    for (const USBPortRecord& record : found) {
      if (record.valid != 1)
        continue;
      Port& port = port_for(record);
      port.record = record;
      arrive(port);
    }
    std::fprintf(stderr, "osprey: station: %zu port(s), %zu drive(s) found\n", ports_.size(),
                 busy());
    return true;
  }

  void run() {
    uint64_t last_event = platform::clock::monotonic_ms();
    while (true) {
      if (reap() > 0)
        last_event = platform::clock::monotonic_ms();
      const bool stopping = platform::interrupt::requested();
      if (stopping) {
        summary_.was_interrupted = true;
        if (busy() == 0)
          break;
      } else {
        if (poll() > 0)
          last_event = platform::clock::monotonic_ms();
        const uint64_t quiet = platform::clock::monotonic_ms() - last_event;
        if (busy() == 0 && options_.settle_ms != 0 && quiet >= options_.settle_ms)
          break;
      }
      wait();
    }
  }

 private:
  // Every port of the maker's hubs, by hub, so the grid shows empty ports too.
  void lay_out() {
    std::vector<HubRecord> hubs(kHubRecords);
    ctrl_.ScanHub(hubs.data());
    for (const HubRecord& hub : hubs) {
      if (hub.hubPath[0] == '\0')
        continue;
      ++hub_count_;
      for (unsigned number = 1; number <= kHubPorts; ++number) {
        Port port;
        std::strncpy(port.record.hubPath, hub.hubPath, sizeof port.record.hubPath - 1);
        port.record.portNumber = number;
        port.record.hubDepth = 2;
        port.cell = cell_of(text(hub.hubPath), number, hub_count_);
        ports_.push_back(std::move(port));
      }
    }
    publish_layout();
  }

  PortCell cell_of(const std::string& hub_path, unsigned number, unsigned hub_index) const {
    PortCell cell;
    cell.hub_index = hub_index;
    cell.hub_name = "Hub " + std::to_string(hub_index) + " (" + hub_place(hub_path) + ")";
    cell.port = number;
    cell.port_path = port_place(hub_path, number);
    cell.steps = static_cast<unsigned>(recipe_.steps.size());
    return cell;
  }

  void publish_layout() {
    std::vector<PortCell> cells;
    for (const Port& port : ports_)
      cells.push_back(port.cell);
    board_.set_layout(std::move(cells));
  }

  // The port a record names; a port outside the maker's hubs joins the layout.
  Port& port_for(const USBPortRecord& record) {
    const std::string hub_path = text(record.hubPath);
    for (Port& port : ports_)
      if (text(port.record.hubPath) == hub_path && port.record.portNumber == record.portNumber)
        return port;
    Port port;
    port.record = record;
    port.cell = cell_of(hub_path, record.portNumber, ++hub_count_);
    ports_.push_back(std::move(port));
    publish_layout();
    return ports_.back();
  }

  void arrive(Port& port) {
    const std::string serial = text(port.record.serialNumber);
    if (port.active) {
      // The drive before it is still being wound up: seen again at the next poll.
      port.record.valid = 0;
      return;
    }
    if (const auto passed = passed_.find(serial); passed != passed_.end()) {
      ++summary_.skipped;
      PortCell cell = port.cell;
      cell.state = CellState::passed_before;
      cell.serial = serial;
      cell.report = passed->second;
      cell.reason = "passed before (--again runs it again)";
      board_.update(cell);
      std::fprintf(stderr, "osprey: station: %s on %s passed before; skipped\n", serial.c_str(),
                   port.cell.port_path.c_str());
      return;
    }
    auto active = std::make_shared<Active>();
    active->run = std::make_unique<DriveRun>(recipe_, board_, port.cell, port.record);
    std::fprintf(stderr, "osprey: station: %s on %s started\n", serial.c_str(),
                 port.cell.port_path.c_str());
    active->thread = std::thread([this, active] { drive(*active); });
    port.active = std::move(active);
  }

  // The run's thread: the steps, then the report and the summary line.
  void drive(Active& active) {
    const DriveOutcome outcome = active.run->run();
    std::string name, error;
    const bool kept = folder_.keep(outcome, name, error);
    if (!kept)
      std::fprintf(stderr, "osprey: station: the report of %s was not written: %s\n",
                   outcome.serial.c_str(), error.c_str());
    active.run->finish(outcome, kept ? name : std::string());
    std::fprintf(stderr, "osprey: station: %s on %s %s%s%s\n", outcome.serial.c_str(),
                 outcome.port_path.c_str(), cell_state_name(outcome.state),
                 outcome.reason.empty() ? "" : ": ", outcome.reason.c_str());
    {
      std::lock_guard lock(mutex_);
      active.summary = {outcome.serial,      outcome.port_path, cell_state_name(outcome.state),
                        outcome.failed_step, outcome.reason,    kept ? name : std::string()};
      active.kept = kept;
      active.done = true;
    }
    ended_.notify_all();
  }

  // Joins the runs that ended; how many did.
  size_t reap() {
    size_t count = 0;
    for (Port& port : ports_) {
      if (!port.active)
        continue;
      {
        std::lock_guard lock(mutex_);
        if (!port.active->done)
          continue;
      }
      port.active->thread.join();
      const DriveSummary& drive = port.active->summary;
      summary_.drives.push_back(drive);
      if (drive.state == cell_state_name(CellState::pass)) {
        ++summary_.passed;
        passed_[drive.serial] = drive.report;
      } else if (drive.state == cell_state_name(CellState::interrupted)) {
        ++summary_.interrupted;
      } else {
        ++summary_.failed;
      }
      if (!port.active->kept)
        ++summary_.unwritten;
      port.active.reset();
      ++count;
    }
    return count;
  }

  size_t busy() const {
    size_t count = 0;
    for (const Port& port : ports_)
      count += port.active ? 1 : 0;
    return count;
  }

  // One walk of every port; arrivals start runs, removals tell theirs.
  // How many arrivals and removals it saw.
  size_t poll() {
    size_t events = 0;
    for (Port& port : ports_) {
      const USBPortRecord before = port.record;
      ctrl_.PollingSingleUSBPortEx(&port.record, kWalkOnly, 0);
      const bool was = before.valid == 1, is = port.record.valid == 1;
      const bool swapped = was && is && text(before.serialNumber) != text(port.record.serialNumber);
      if (was && (!is || swapped)) {
        ++events;
        if (port.active)
          port.active->run->removed();
      }
      if ((!was && is) || swapped) {
        ++events;
        // The walk alone leaves the disk out: a refresh matches it.
        port.record.valid = 0;
        port.record.driverKeyName[0] = '\0';
        if (ctrl_.PollingSingleUSBPortEx(&port.record, kRefresh, 0) == 1 &&
            port.record.valid == 1 && port.record.disk.interfaceName[0] != '\0')
          arrive(port);
        else
          port.record.valid = 0;  // seen again at the next poll
      }
    }
    return events;
  }

  // Until the next poll: on the clock while the line is idle (so the settle
  // time passes on a virtual clock too), woken early by a run that ends.
  void wait() {
    if (busy() == 0) {
      platform::clock::sleep_ms(options_.poll_ms);
      return;
    }
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(options_.poll_ms), [this] {
      for (const Port& port : ports_)
        if (port.active && port.active->done)
          return true;
      return false;
    });
  }

  const Recipe& recipe_;
  const StationOptions& options_;
  Board& board_;
  IOspreyCtrl& ctrl_;
  const platform::progress::ScopedObserver progress_{std::make_shared<RunProgress>()};
  ReportFolder folder_;
  StationSummary& summary_;
  std::map<std::string, std::string> passed_;  // serial: its report
  std::vector<Port> ports_;                    // only the station's thread changes it
  unsigned hub_count_ = 0;
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace

bool run_station(const Recipe& recipe, const StationOptions& options, Board& board,
                 StationSummary& summary, std::string& error) {
  std::unique_ptr<osprey::tool::ComponentSession> session = osprey::tool::ComponentSession::start();
  if (!session) {
    error = "the component cannot be used";
    return false;
  }
  {
    Line line(recipe, options, board, *session, summary);
    if (!line.start(error))
      return false;
    line.run();
  }
  board.close();
  return true;
}

}  // namespace station
