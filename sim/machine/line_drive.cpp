/*
 * Reads and writes the "line" section of a scenario device and wraps its FlashDrive in a LineDrive
 * that acts it out. Command and fault kinds are stored as names, through two tables used in both
 * directions. A LineDrive injects the line's faults into the drive once, then measures the drive's
 * modelled NAND busy time around each command: with wait set it sleeps that time for real, and
 * with unplug_after_ms it calls the unplug function once busy time since construction reaches the
 * limit.
 */
#include "sim/machine/line_drive.h"

#include <string>

#include "platform/clock/clock.h"

namespace sim {

using common::json::CheckedReader;

namespace {

using storage::CommandKind;
using storage::FaultKind;

struct KindName {
  CommandKind kind;
  const char* name;
};

constexpr KindName kCommandNames[] = {
    {CommandKind::kAny, "any"},
    {CommandKind::kTestUnitReady, "test_unit_ready"},
    {CommandKind::kRegisterRead, "register_read"},
    {CommandKind::kRegisterWrite, "register_write"},
    {CommandKind::kFlashId, "flash_id"},
    {CommandKind::kBlockStatus, "block_status"},
    {CommandKind::kErase, "erase"},
    {CommandKind::kPageRead, "page_read"},
    {CommandKind::kPageWrite, "page_write"},
    {CommandKind::kSpareRead, "spare_read"},
    {CommandKind::kSpareWrite, "spare_write"},
    {CommandKind::kBlockMark, "block_mark"},
    {CommandKind::kCpuReset, "cpu_reset"},
    {CommandKind::kLunConfig, "lun_config"},
    {CommandKind::kIspDownload, "isp_download"},
    {CommandKind::kTestCommand, "test_command"},
};

struct FaultName {
  FaultKind kind;
  const char* name;
};

constexpr FaultName kFaultNames[] = {
    {FaultKind::kCheckCondition, "check_condition"},
    {FaultKind::kWrongStatus, "wrong_status"},
    {FaultKind::kNoStatus, "no_status"},
    {FaultKind::kTimeOut, "time_out"},
    {FaultKind::kAllOnes, "all_ones"},
    {FaultKind::kNotReady, "not_ready"},
};

// An unknown name fails the reader with a message that lists every accepted name.
template <typename Entry, size_t N>
auto named(const CheckedReader& value, const Entry (&names)[N]) {
  const std::string text = value.string(64);
  for (const Entry& entry : names) {
    if (text == entry.name)
      return entry.kind;
  }
  std::string known;
  for (const Entry& entry : names)
    known += std::string(known.empty() ? "" : ", ") + entry.name;
  value.fail("unknown value " + text + " (one of " + known + ")");
}

template <typename Entry, size_t N, typename Kind>
const char* name_of(Kind kind, const Entry (&names)[N]) {
  for (const Entry& entry : names) {
    if (entry.kind == kind)
      return entry.name;
  }
  // A kind missing from the table is written as the table's first name.
  return names[0].name;
}

}  // namespace

LineSpec line_from(const CheckedReader& node) {
  LineSpec line;
  node.optional("wait", line.wait);
  if (auto after = node.find("unplug_after_ms"))
    line.unplug_after_ms = after->number<uint64_t>(0, uint64_t{1} << 40);
  for (const CheckedReader& entry : node.array_or_empty("faults")) {
    storage::Fault fault;
    fault.kind = named(entry.at("fault"), kFaultNames);
    if (auto command = entry.find("command"))
      fault.only = named(*command, kCommandNames);
    // at and count accept 1 through 2^40; keys left out keep the storage::Fault defaults.
    entry.optional("at", fault.at, uint64_t{1}, uint64_t{1} << 40);
    entry.optional("count", fault.count, uint64_t{1}, uint64_t{1} << 40);
    // This is checked after "command" has been read, so the register rule sees this entry's
    // command.
    if (auto address = entry.find("register")) {
      if (fault.only != CommandKind::kRegisterRead && fault.only != CommandKind::kRegisterWrite)
        address->fail("a register fault needs the command register_read or register_write");
      fault.register_address = address->number<uint16_t>();
    }
    line.faults.push_back(fault);
  }
  return line;
}

nlohmann::json line_to(const LineSpec& line) {
  nlohmann::json node = {{"wait", line.wait}};
  if (line.unplug_after_ms)
    node["unplug_after_ms"] = *line.unplug_after_ms;
  nlohmann::json faults = nlohmann::json::array();
  for (const storage::Fault& fault : line.faults) {
    // Every fault is written with command, at and count spelled out, defaults included.
    nlohmann::json entry = {{"fault", name_of(fault.kind, kFaultNames)},
                            {"command", name_of(fault.only, kCommandNames)},
                            {"at", fault.at},
                            {"count", fault.count}};
    if (fault.register_address)
      entry["register"] = *fault.register_address;
    faults.push_back(entry);
  }
  if (!faults.empty())
    node["faults"] = faults;
  return node;
}

std::shared_ptr<ScsiTargetModel> line_target(const std::shared_ptr<ScsiTargetModel>& model,
                                             const std::optional<LineSpec>& line,
                                             std::function<void()> unplug) {
  auto drive = std::dynamic_pointer_cast<storage::FlashDrive>(model);
  // Without a line, or when the model is not a FlashDrive, the model is used as it is, with no
  // faults injected.
  if (!line || !drive)
    return model;
  return std::make_shared<LineDrive>(drive, *line, std::move(unplug));
}

LineDrive::LineDrive(std::shared_ptr<storage::FlashDrive> drive, const LineSpec& line,
                     std::function<void()> unplug)
    : drive_(std::move(drive)), line_(line), unplug_(std::move(unplug)), start_busy_us_(busy_us()) {
  for (const storage::Fault& fault : line_.faults)
    drive_->inject(fault);
}

uint64_t LineDrive::busy_us() const {
  return drive_->with_state(
      [](const storage::FlashDriveState& state) { return state.nand.busy_us(); });
}

ScsiReply LineDrive::execute(std::span<const uint8_t> cdb, ScsiDirection direction,
                             std::span<uint8_t> data, uint32_t timeout_seconds) {
  const uint64_t before = busy_us();
  ScsiReply reply = drive_->execute(cdb, direction, data, timeout_seconds);
  const uint64_t after = busy_us();
  uint32_t wait_ms = 0;
  bool pull = false;
  {
    std::lock_guard lock(mutex_);
    if (line_.wait) {
      // Busy time accumulates in microseconds and only whole milliseconds are slept, with the
      // remainder carried: 2500 µs sleeps 2 ms and keeps 500, then a 700 µs command makes 1200,
      // sleeps 1 ms and keeps 200.
      unwaited_us_ += after - before;
      wait_ms = static_cast<uint32_t>(unwaited_us_ / 1000);
      unwaited_us_ %= 1000;
    }
    // unplugged_ makes the unplug happen once: with unplug_after_ms 50, the first command that
    // ends with 50000 µs or more of busy time since construction pulls the drive.
    if (line_.unplug_after_ms && !unplugged_ &&
        after - start_busy_us_ >= *line_.unplug_after_ms * 1000) {
      unplugged_ = true;
      pull = true;
    }
  }
  // Sleeping and unplugging happen after the mutex is released, so the sleep does not hold up
  // other commands and the unplug callback does not run under the lock; the triggering command's
  // reply is still returned.
  if (wait_ms != 0)
    platform::clock::sleep_ms(wait_ms);
  if (pull && unplug_)
    unplug_();
  return reply;
}

}  // namespace sim
