#include "tools/osprey/station/station.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/interrupt/interrupt.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/drive_run.h"
#include "tools/osprey/station/port_place.h"
#include "tools/osprey/station/text_forms.h"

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

// One line for the operator on standard error, with the time.
void tell(const std::string& text) {
  std::fprintf(stderr, "osprey: station: %s %s\n",
               time_text(platform::clock::current().local_time()).c_str(), text.c_str());
}

// A drive's run on its own thread; `done` once its record is kept.
struct Active {
  std::unique_ptr<DriveRun> run;
  std::thread thread;
  DriveSummary summary;
  bool kept = false;  // its report and its summary line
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
  Line(const Recipe& recipe, const StationOptions& options, ReportFolder& folder, Board& board,
       osprey::tool::ComponentSession& session, StationSummary& summary)
      : recipe_(recipe),
        options_(options),
        board_(board),
        ctrl_(session.ctrl()),
        folder_(folder),
        summary_(summary) {}

  ~Line() {
    for (Port& port : ports_)
      if (port.active && port.active->thread.joinable())
        port.active->thread.join();
  }

  void start() {
    if (!options_.again)
      passed_ = folder_.passed_reports();
    lay_out();
    std::vector<USBPortRecord> found(kPortRecords);
    ctrl_.EnumerateScanUSBPort(found.data());
    // Every record first, so that each arrival sees the serials of all.
    std::vector<std::string> arrived;
    for (const USBPortRecord& record : found) {
      if (record.valid != 1)
        continue;
      Port& port = port_for(record);
      port.record = record;
      arrived.push_back(port.cell.port_path);
    }
    for (Port& port : ports_)
      if (std::ranges::find(arrived, port.cell.port_path) != arrived.end())
        arrive(port);
    tell(std::to_string(ports_.size()) + " port(s), " + std::to_string(busy()) + " drive(s) found");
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
    std::ranges::stable_sort(summary_.drives, {}, &DriveSummary::place);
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

  // Another drive on the line with the same serial, or null.
  const Port* twin_of(const Port& port, const std::string& serial) const {
    for (const Port& other : ports_)
      if (&other != &port && other.record.valid == 1 && text(other.record.serialNumber) == serial)
        return &other;
    return nullptr;
  }

  // Why a drive runs whatever passed before; empty when its serial tells
  // it apart.
  static std::string serial_note(const std::string& serial, const Port* twin) {
    if (serial.empty())
      return "no serial number; never skipped";
    if (twin != nullptr)
      return "serial also on port " + twin->cell.port_path + "; never skipped";
    return {};
  }

  size_t place_of(const Port& port) const { return static_cast<size_t>(&port - ports_.data()); }

  void arrive(Port& port) {
    const std::string serial = text(port.record.serialNumber);
    const std::string shown = shown_serial(serial);
    if (port.active) {
      // The drive before it is still being wound up: seen again at the next poll.
      port.record.valid = 0;
      return;
    }
    const Port* twin = serial.empty() ? nullptr : twin_of(port, serial);
    const std::string note = serial_note(serial, twin);
    const auto passed = note.empty() ? passed_.find(serial) : passed_.end();
    if (passed != passed_.end()) {
      ++summary_.skipped;
      DriveSummary skipped{serial, port.cell.port_path, kSkippedState, "", "passed before", ""};
      skipped.place = place_of(port);
      summary_.drives.push_back(skipped);
      PortCell cell = port.cell;
      cell.state = CellState::passed_before;
      cell.serial = shown;
      cell.report = passed->second;
      cell.reason = "passed before (--again runs it again)";
      board_.update(cell);
      tell(shown + " on " + port.cell.port_path + " passed before; skipped");
      return;
    }
    auto active = std::make_shared<Active>();
    active->run = std::make_unique<DriveRun>(recipe_, board_, port.cell, port.record, note);
    // Its disk's name comes from the serial too, so it could be the twin's disk.
    if (twin != nullptr)
      active->run->refuse("the drive cannot be told apart from the one on port " +
                          twin->cell.port_path + " (the same serial): take one of them out");
    active->summary.place = place_of(port);
    tell(shown + " on " + port.cell.port_path + " started" +
         (note.empty() ? "" : " (" + note + ")"));
    active->thread = std::thread([this, active] { drive(*active); });
    port.active = std::move(active);
  }

  // The run's thread: the steps, then the report and the summary line.
  void drive(Active& active) {
    const DriveOutcome outcome = active.run->run();
    const KeptRecord kept = folder_.keep(outcome);
    const std::string shown = shown_serial(outcome.serial);
    if (!kept.error.empty())
      tell(shown + " on " + outcome.port_path + ": " + kept.error);
    active.run->finish(outcome, kept.report);
    tell(shown + " on " + outcome.port_path + " " + cell_state_name(outcome.state) +
         (outcome.reason.empty() ? "" : ": " + shown_text(outcome.reason)));
    {
      std::lock_guard lock(mutex_);
      const size_t place = active.summary.place;
      active.summary = {outcome.serial,      outcome.port_path,   cell_state_name(outcome.state),
                        outcome.failed_step, outcome.reason,      kept.report,
                        outcome.bad_blocks,  outcome.duration_ms, place};
      active.kept = kept.line;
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
    const platform::devices::TopologyHold hold(*platform::devices::current());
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
  ReportFolder& folder_;
  StationSummary& summary_;
  std::map<std::string, std::string> passed_;  // serial: its report
  std::vector<Port> ports_;                    // only the station's thread changes it
  unsigned hub_count_ = 0;
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace

bool run_station(const Recipe& recipe, const StationOptions& options, ReportFolder& folder,
                 Board& board, StationSummary& summary, std::string& error) {
  std::unique_ptr<osprey::tool::ComponentSession> session = osprey::tool::ComponentSession::start();
  if (!session) {
    error = "the component cannot be used";
    return false;
  }
  {
    Line line(recipe, options, folder, board, *session, summary);
    line.start();
    line.run();
  }
  board.close();
  return true;
}

}  // namespace station
