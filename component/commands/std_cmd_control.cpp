/*
 * Builds each standard SCSI request as a Command through standard_command and sends it with
 * send_command on the caller's open handle. The platform Result is turned into 1 or 0 with
 * to_result. The class keeps no state, so its methods can be called in any order on any handle.
 * The READ(10) and WRITE(10) methods share the read10 and write10 helpers, and their timed forms
 * go through send_timed, which takes a performance counter reading on each side of the send. Only
 * TEST UNIT READY answers from request_ok instead of to_result.
 */
#include "component/commands/std_cmd_control.h"

#include "component/commands/command_constants.h"
#include "component/commands/pass_through.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

using namespace osprey::commands;

namespace {

// The brace lists at the call sites fill these fields in declaration order: lun, then path_id,
// then target_id. Reordering the fields would silently swap the values.
struct Address {
  uint8_t lun = 0;
  uint8_t path_id = 0;
  uint8_t target_id = 0;
};

// Every request is built here. `length` is the number of data bytes moved in `direction`, 0 for
// commands without data, and the timeout is in seconds.
Command standard_command(const CommandBlock& block, Direction direction, uint32_t length,
                         uint32_t timeout, const Address& address) {
  Command command;
  command.block = block;
  command.direction = direction;
  command.length = length;
  command.timeout_seconds = timeout;
  command.path_id = address.path_id;
  command.target_id = address.target_id;
  command.lun = address.lun;
  return command;
}

// Transfers use kLongTimeout and the other commands use kShortTimeout. The same byte_count sizes
// both the command block and the data phase.
Command read10(const Address& address, uint32_t block_address, uint32_t byte_count) {
  return standard_command(cdb::read10(block_address, byte_count), Direction::kIn, byte_count,
                          kLongTimeout, address);
}

Command write10(const Address& address, uint32_t block_address, uint32_t byte_count) {
  return standard_command(cdb::write10(block_address, byte_count), Direction::kOut, byte_count,
                          kLongTimeout, address);
}

// Sends the command and measures it with the performance counter.
int send_timed(Handle handle, const Command& command, const uint8_t* source, uint8_t* destination,
               uint32_t* ticks) {
  // Both readings keep only the low 32 bits, and unsigned subtraction still gives the right span
  // across one wrap. For example, before 0xFFFFFFF0 and after 0x00000010 give 0x20 ticks.
  auto& clock = platform::clock::current();
  const auto before = static_cast<uint32_t>(clock.performance_counter());
  const Result result = send_command(handle, command, source, destination);
  const auto after = static_cast<uint32_t>(clock.performance_counter());
  // `ticks` may be null. A failed request stores 0 there instead of the elapsed time.
  if (ticks != nullptr)
    *ticks = result.succeeded() ? after - before : 0;
  return to_result(result);
}

}  // namespace

// Only traces; the class has nothing to set up.
CSTDCMDControl::CSTDCMDControl() {
  platform::trace::debug(text::kCreateStd);
}

int CSTDCMDControl::SendInquiry(Handle handle, uint8_t path_id, uint8_t target_id,
                                uint8_t* output) {
  platform::trace::debug(text::kSendInquiry);
  // INQUIRY always goes to LUN 0 of the given path and target.
  const Command command = standard_command(cdb::inquiry(), Direction::kIn, kInquiryLength,
                                           kShortTimeout, {0, path_id, target_id});
  return to_result(send_command(handle, command, nullptr, output));
}

int CSTDCMDControl::SendTestUnitReady(Handle handle, uint8_t lun, uint8_t path_id,
                                      uint8_t target_id, uint8_t* status) {
  platform::trace::debug(text::kSendTestUnitReady);
  const Command command = standard_command(cdb::test_unit_ready(), Direction::kIn, 0, kShortTimeout,
                                           {lun, path_id, target_id});
  // There is no data phase: both buffers are null and the length is 0.
  const Result result = send_command(handle, command, nullptr, nullptr);
  // The status byte is stored even when the request did not succeed.
  if (status != nullptr)
    *status = result.scsi_status;
  // This uses request_ok rather than to_result, so a nonzero status from the unit still yields 1
  // as long as the request itself completed.
  return result.request_ok ? 1 : 0;
}

int CSTDCMDControl::SendReadCapacity(Handle handle, uint8_t lun, uint8_t, uint8_t,
                                     uint8_t* output) {
  platform::trace::debug(text::kSendReadCapacity);
  // The address is fixed at path 0 and target 1 with the caller's LUN; the two unnamed parameters
  // are ignored.
  const Command command = standard_command(cdb::read_capacity(), Direction::kIn,
                                           kReadCapacityLength, kShortTimeout, {lun, 0, 1});
  return to_result(send_command(handle, command, nullptr, output));
}

int CSTDCMDControl::SendRead10(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                               uint32_t block_address, uint32_t byte_count, uint8_t* output) {
  const Command command = read10({lun, path_id, target_id}, block_address, byte_count);
  return to_result(send_command(handle, command, nullptr, output));
}

int CSTDCMDControl::SendWrite10(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                                uint32_t block_address, uint32_t byte_count, const uint8_t* input) {
  const Command command = write10({lun, path_id, target_id}, block_address, byte_count);
  return to_result(send_command(handle, command, input, nullptr));
}

int CSTDCMDControl::SendRead10Timed(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                                    uint32_t block_address, uint32_t byte_count, uint8_t* output,
                                    uint32_t* ticks) {
  const Command command = read10({lun, path_id, target_id}, block_address, byte_count);
  // Only send_command falls inside the timed span, because the command is built before send_timed
  // starts.
  return send_timed(handle, command, nullptr, output, ticks);
}

int CSTDCMDControl::SendWrite10Timed(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                                     uint32_t block_address, uint32_t byte_count,
                                     const uint8_t* input, uint32_t* ticks) {
  const Command command = write10({lun, path_id, target_id}, block_address, byte_count);
  return send_timed(handle, command, input, nullptr, ticks);
}

int CSTDCMDControl::SCSI_LoadUnload(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                                    uint8_t byte4) {
  platform::trace::debug(text::kLoadUnload);
  // `byte4` is handed unchanged to start_stop_unit, and the request moves no data.
  const Command command = standard_command(cdb::start_stop_unit(byte4), Direction::kIn, 0,
                                           kShortTimeout, {lun, path_id, target_id});
  return to_result(send_command(handle, command, nullptr, nullptr));
}
