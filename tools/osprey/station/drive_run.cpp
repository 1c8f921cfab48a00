/*
 * Runs a recipe's steps on one drive and shows each change on the shared Board. DriveRun::run
 * opens the drive through Work, which owns the component session, the handle table and, once the
 * flash_id step has identified the flash, the NandSteps object that later steps use. Progress
 * callbacks made on the run's thread reach the run through the thread_local reporting_run, which
 * run sets at its start and clears at its end. run returns the DriveOutcome; finish then shows the
 * final state along with the report's name.
 */
#include "tools/osprey/station/drive_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/interrupt/interrupt.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/nand_steps.h"
#include "tools/osprey/station/text_forms.h"
#include "tools/osprey/table_report.h"

namespace station {
namespace {

using osprey::tool::ComponentSession;
using osprey::tool::NandSteps;
using osprey::tool::TableParameters;

// The drive takes slot 0 of its own handle table; kLunWrite and kLunRead select the direction of
// ReadWriteLUNCONFIG as lun_config uses them.
constexpr BYTE kDiskIndex = 0;
constexpr BYTE kLunWrite = 0;
constexpr BYTE kLunRead = 1;
constexpr size_t kLunConfigBytes = 48;
constexpr BYTE kPollOnly = 0x80;  // walk the port, refresh nothing

}  // namespace

// What one run holds: the component's objects, the drive's own handle
// table, and the NAND steps' records once the flash is known.
class DriveRun::Work {
 public:
  Work(const Recipe& recipe, std::unique_ptr<ComponentSession> session)
      : recipe_(recipe), session_(std::move(session)) {
    // Every handle starts invalid, so the destructor closes the disk only when open succeeded.
    std::fill(std::begin(handles_), std::end(handles_), INVALID_HANDLE_VALUE);
  }
  ~Work() {
    if (handles_[kDiskIndex] != INVALID_HANDLE_VALUE)
      session_->ctrl().CloseDiskPath(handles_, kDiskIndex);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  bool open(const char* disk) {
    return session_->ctrl().OpenDiskPathBySymbolicName(handles_, kDiskIndex, disk) == 1;
  }

  // Whether the drive is still on its port, by a walk of that port alone.
  bool still_there(USBPortRecord port) {
    // The record is a copy, so the walk writes into it without changing the run's port_.
    return session_->ctrl().PollingSingleUSBPortEx(&port, kPollOnly, 0) == 1 && port.valid == 1;
  }

  // The scan step saves its config so that the rescan after a sort uses the same config; both
  // update the drive's bad block count.
  void run(const Step& step, StepOutcome& out, DriveOutcome& drive) {
    switch (step.kind) {
      case StepKind::flash_id:
        return flash_id(out);
      case StepKind::scan:
        scan_config_ = step.scan_config;
        if (!scan(out))
          return;
        out.counts["bad_blocks"] = drive.bad_blocks = nand_->bad_blocks();
        return;
      case StepKind::sort:
        if (!nand_step(out, nand_->sort(step.sorting)))
          return;
        out.counts["marked_bad"] = nand_->bad_blocks();
        // The sort marks blocks bad on the flash alone: the steps after it
        // need a map that shows them.
        if (scan(out))
          out.counts["bad_blocks"] = drive.bad_blocks = nand_->bad_blocks();
        return;
      case StepKind::system_blocks:
        if (nand_step(out, nand_->find_system_blocks()))
          out.counts["system_blocks"] = nand_->results()["system_blocks"];
        return;
      case StepKind::tables:
        return tables(out, drive);
      case StepKind::lun_config:
        return lun_config(step, out);
      case StepKind::bridge:
        return bridge(step, out);
    }
  }

  // Nothing is added when no flash_id step created nand_; tables are added only when the table
  // report found them.
  void finish(DriveOutcome& drive) const {
    if (!nand_)
      return;
    drive.flash = nand_->results();
    if (nand_->table_report().found)
      drive.tables = osprey::tool::table_report_json(nand_->table_report());
  }

 private:
  // A method of `object`; a failure keeps the component's reason.
  static bool call(StepOutcome& out, IUnknown& object, const char* method, int32_t result) {
    out.result = result;
    out.ok = result == 1;
    if (!out.ok)
      failed(out, osprey::tool::last_outcome(object, method, result));
    return out.ok;
  }

  static void failed(StepOutcome& out, const osprey::tool::ComponentOutcome& outcome) {
    out.reason = outcome.text;
    out.command = outcome.command;
  }

  bool scan(StepOutcome& out) {
    // Short-circuits, so the scan runs only after the block map was built, and the outcome holds
    // the first failure.
    return nand_step(out, nand_->create_block_map()) && nand_step(out, nand_->scan(scan_config_));
  }

  bool nand_step(StepOutcome& out, int32_t result) const {
    out.result = result;
    out.ok = result == 1;
    if (!out.ok)
      failed(out, nand_->outcome());
    return out.ok;
  }

  // Six ID bytes are shown, but the whole ID is matched against the recipe. The parameters start
  // from the flash's geometry and take capacity, mode, log and free from the recipe's tables
  // steps; the loop overwrites, so the last such step wins.
  void flash_id(StepOutcome& out) {
    std::array<BYTE, osprey::tool::kFlashIdBytes> id{};
    if (!call(out, session_->ctrl(), "ReadFlashID_UFD",
              session_->ctrl().ReadFlashID_UFD(handles_, kDiskIndex, 0, id.data())))
      return;
    out.counts["flash_id"] = osprey::tool::hex_bytes(id.data(), 6);
    const FlashKind* kind = recipe_.flash_for(id.data(), id.size());
    if (kind == nullptr) {
      out.ok = false;
      out.reason = "flash ID " + osprey::tool::hex_bytes(id.data(), 6) + " is not in the recipe";
      return;
    }
    TableParameters parameters = kind->geometry;
    for (const Step& step : recipe_.steps) {
      if (step.kind != StepKind::tables)
        continue;
      parameters.capacity = step.capacity_sectors;
      parameters.mode = step.mode;
      parameters.log = step.log;
      parameters.free = step.free;
    }
    // The table build needs the ID in its own records, so the steps read it too.
    nand_ = std::make_unique<NandSteps>(session_->ctrl(), handles_, kDiskIndex, parameters);
    nand_step(out, nand_->read_flash_id());
  }

  // The counts are recorded even when the check finds the tables unsound; the step then fails with
  // NandSteps' reason.
  void tables(StepOutcome& out, DriveOutcome& drive) {
    if (!nand_step(out, nand_->build_tables()))
      return;
    drive.capacity_sectors = nand_->capacity_sectors();
    out.counts["capacity_sectors"] = drive.capacity_sectors;
    out.counts["lft_pages"] = nand_->results()["lft_pages"];
    out.counts["tat_pages"] = nand_->results()["tat_pages"];
    const bool sound = nand_->check_tables() == 1;
    out.counts["sound"] = sound;
    if (!sound) {
      out.ok = false;
      failed(out, nand_->outcome());
    }
  }

  // The step's bytes go into a zeroed buffer, so missing bytes are written as zero; the step reads
  // the configuration back and passes only if it matches what was written.
  void lun_config(const Step& step, StepOutcome& out) {
    IOspreyCtrl2& ctrl2 = session_->ctrl2();
    std::array<BYTE, kLunConfigBytes> data{};
    std::copy(step.lun_config.begin(), step.lun_config.end(), data.begin());
    if (!call(out, ctrl2, "ReadWriteLUNCONFIG (write)",
              ctrl2.ReadWriteLUNCONFIG(handles_, kDiskIndex, kLunWrite, data.data())))
      return;
    std::array<BYTE, kLunConfigBytes> back{};
    if (!call(out, ctrl2, "ReadWriteLUNCONFIG (read)",
              ctrl2.ReadWriteLUNCONFIG(handles_, kDiskIndex, kLunRead, back.data())))
      return;
    if (back != data) {
      out.ok = false;
      out.reason = "the LUN configuration read back differs from the one written";
    }
    out.counts["bytes"] = kLunConfigBytes;
  }

  // Suspend and timer are set only when the step gives them, suspend first; the first failing call
  // ends the step.
  void bridge(const Step& step, StepOutcome& out) {
    IOspreyCtrl& ctrl = session_->ctrl();
    if (step.suspend) {
      if (!call(out, ctrl, "EnableDisableSuspned_USD",
                ctrl.EnableDisableSuspned_USD(handles_, kDiskIndex, *step.suspend ? 1 : 0)))
        return;
      out.counts["suspend"] = *step.suspend;
    }
    if (step.timer) {
      if (!call(out, ctrl, "SetTimer_USD", ctrl.SetTimer_USD(handles_, kDiskIndex, *step.timer)))
        return;
      out.counts["timer"] = *step.timer;
    }
  }

  const Recipe& recipe_;
  std::unique_ptr<ComponentSession> session_;
  HANDLE handles_[OSPREY_DISK_HANDLES];
  std::unique_ptr<NandSteps> nand_;
  uint8_t scan_config_ = 0;  // the scan step's, for the scan after a sort
};

std::string shown_serial(const std::string& serial) {
  return serial.empty() ? std::string("(none)") : shown_text(serial);
}

// The serial is read up to its first NUL, or the whole array if it has none; the note is appended
// only to the shown text, not to serial_.
DriveRun::DriveRun(const Recipe& recipe, Board& board, PortCell cell, const USBPortRecord& port,
                   std::string serial_note)
    : recipe_(recipe),
      board_(board),
      cell_(std::move(cell)),
      port_(port),
      serial_(port.serialNumber, strnlen(port.serialNumber, sizeof port.serialNumber)),
      serial_note_(std::move(serial_note)) {
  cell_.serial = shown_serial(serial_);
  if (!serial_note_.empty())
    cell_.serial += " (" + serial_note_ + ")";
}

// Each call goes through Board::update, which bumps the board's version and wakes watchers.
void DriveRun::show(const DriveOutcome& outcome, CellState state) {
  cell_.state = state;
  cell_.capacity_bytes = outcome.capacity_sectors * 512;
  cell_.bad_blocks = outcome.bad_blocks;
  cell_.reason = outcome.reason;
  board_.update(cell_);
}

namespace {

// The run on this thread, for the progress reports made on it.
thread_local DriveRun* reporting_run = nullptr;

}  // namespace

// Reports from a thread with no run in progress are ignored.
void RunProgress::report(const char*, const char*, uint64_t done, uint64_t total) {
  if (reporting_run != nullptr)
    reporting_run->progress(done, total);
}

// Progress is rounded down to whole percents: done 37 of 200 gives 3700/200 = 18, so 0.18. An
// unchanged value does not touch the board.
void DriveRun::progress(uint64_t done, uint64_t total) {
  if (outcome_ == nullptr || total == 0)
    return;
  // In steps of 1 %, so the board changes as often as the eye can see.
  const double fraction = static_cast<double>(std::min(done, total) * 100 / total) / 100.0;
  if (fraction == cell_.step_progress)
    return;
  cell_.step_progress = fraction;
  show(*outcome_, CellState::running);
}

void DriveRun::finish(const DriveOutcome& outcome, const std::string& report) {
  cell_.report = report;
  show(outcome, outcome.state);
}

// The outcome starts at pass once the disk is open and changes only on an interrupt, a removal or
// a failed step. A refusal skips the component altogether. outcome_ points at this local, so it is
// cleared before the return, and later progress is ignored.
DriveOutcome DriveRun::run() {
  // On a virtual clock each drive's times are its own waits alone.
  const platform::clock::ThreadVirtualTime own_time;
  DriveOutcome outcome;
  outcome.serial = serial_;
  outcome.serial_note = serial_note_;
  outcome.port_path = cell_.port_path;
  outcome.hub_name = cell_.hub_name;
  outcome.disk = std::string(port_.disk.interfaceName,
                             strnlen(port_.disk.interfaceName, sizeof port_.disk.interfaceName));
  outcome.started = platform::clock::current().local_time();
  const uint64_t start = platform::clock::monotonic_ms();
  cell_.steps = static_cast<unsigned>(recipe_.steps.size());
  cell_.step = 0;
  show(outcome, CellState::running);
  reporting_run = this;
  outcome_ = &outcome;

  std::unique_ptr<ComponentSession> session =
      refusal_.empty() ? ComponentSession::start() : nullptr;
  std::unique_ptr<Work> work =
      session ? std::make_unique<Work>(recipe_, std::move(session)) : nullptr;
  if (!refusal_.empty()) {
    outcome.reason = refusal_;
  } else if (!work) {
    outcome.reason = "the component cannot be used (see standard error)";
  } else if (!work->open(outcome.disk.c_str())) {
    // A failed open is put down to removal only when a walk of the port no longer finds the drive.
    outcome.reason = work->still_there(port_) ? "the disk cannot be opened" : kReasonRemoved;
  } else {
    outcome.state = CellState::pass;
    for (size_t i = 0; i < recipe_.steps.size(); ++i) {
      const Step& step = recipe_.steps[i];
      // Safe point: between two steps.
      if (platform::interrupt::requested()) {
        outcome.state = CellState::interrupted;
        outcome.reason = kReasonInterrupted;
        break;
      }
      if (removed_) {
        outcome.state = CellState::fail;
        outcome.reason = kReasonRemoved;
        outcome.failed_step = step_name(step.kind);
        break;
      }
      cell_.step = static_cast<unsigned>(i + 1);
      cell_.step_name = step_name(step.kind);
      cell_.step_progress = 0;
      show(outcome, CellState::running);

      StepOutcome done;
      done.step = step_name(step.kind);
      const uint64_t step_start = platform::clock::monotonic_ms();
      work->run(step, done, outcome);
      done.ms = platform::clock::monotonic_ms() - step_start;
      // A failing step counts as a removal when the removal flag is set or the drive is gone from
      // its port, whatever reason the component gave.
      if (!done.ok && (removed_ || !work->still_there(port_)))
        done.reason = kReasonRemoved;
      cell_.step_progress = 1;
      outcome.steps.push_back(done);
      if (!done.ok) {
        outcome.state = CellState::fail;
        outcome.reason = done.reason;
        outcome.failed_step = done.step;
        break;
      }
      show(outcome, CellState::running);
    }
    // Runs after any stop, so the flash results reach the outcome even for a failed or interrupted
    // drive.
    work->finish(outcome);
  }
  reporting_run = nullptr;
  outcome_ = nullptr;
  outcome.duration_ms = platform::clock::monotonic_ms() - start;
  outcome.ended = platform::clock::current().local_time();
  return outcome;
}

}  // namespace station
