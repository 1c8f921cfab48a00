/*
 * Builds vendor SCSI commands and sends them through the pass-through layer, turning each
 * controller operation into one request. Each public method gets a command block from a cdb
 * builder and wraps it with vendor_command into a Command that carries the direction, transfer
 * length, timeout, path and target. It then hands the Command to send_command with either an input
 * or an output buffer. The Result is folded by to_result, sometimes after a report helper logs
 * which stage failed. Some reads and the flash test family call settle first, so that pause comes
 * before the request is sent. Nothing is kept between calls.
 */
#include "component/commands/cvcomm_cmd_control.h"

#include <cerrno>

#include "component/commands/command_constants.h"
#include "component/commands/pass_through.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

namespace osprey::commands {

using platform::trace::debug;
using platform::trace::debugf;

namespace {

// Chooses the Command's preset flag: kPreset sets it and kClear leaves it false.
enum class Status { kClear, kPreset };

// Path and target for the request; both default to zero, so `{}` at a call site sends to path 0,
// target 0.
struct Target {
  uint8_t path_id = 0;
  uint8_t target_id = 0;
};

// Fills one Command field by field from its arguments. Callers that need more, such as the secret
// flag, set it on the returned value. The timeout is kShortTimeout unless a long-running command
// passes its own.
Command vendor_command(const CommandBlock& block, Direction direction, uint32_t length,
                       Target target, Status status, uint32_t timeout = kShortTimeout) {
  Command command;
  command.block = block;
  command.direction = direction;
  command.length = length;
  command.timeout_seconds = timeout;
  command.path_id = target.path_id;
  command.target_id = target.target_id;
  command.preset = status == Status::kPreset;
  return command;
}

// Data-in send: there is no input buffer and the reply lands in output; the Result is folded by
// to_result into the method's return value.
int read(Handle handle, const Command& command, uint8_t* output) {
  return to_result(send_command(handle, command, nullptr, output));
}

// Data-out send: input is the only buffer and no reply is read; commands that carry no data pass
// null here.
int write(Handle handle, const Command& command, const uint8_t* input) {
  return to_result(send_command(handle, command, input, nullptr));
}

// Failure lines shared by the flash test family and the FIFO and MLC writes:
// one for a failed request, one for a bad status, then the error code.
struct FailureTexts {
  // Each field is a line or format handed to the trace log; `code` is formatted with the error
  // number as an unsigned argument.
  const char* request;
  const char* status;
  const char* code;
};
// The block status, flash test read, SLC mode and SLC-to-TLC copy commands all report through
// these texts.
constexpr FailureTexts kFlashTestFailure{text::kF8RequestError, text::kF8StatusError,
                                         text::kF8ErrorCode};
// The FIFO fill and the MLC write share the spaced error-code line but keep their own request and
// status lines.
constexpr FailureTexts kFillMainFifoFailure{text::kFillMainFifoRequestError,
                                            text::kFillMainFifoStatusError, text::kSpacedErrorCode};
constexpr FailureTexts kMlcVbWriteFailure{text::kMlcVbWriteRequestError,
                                          text::kMlcVbWriteStatusError, text::kSpacedErrorCode};

// Returns 1 on success and logs nothing. On failure it logs up to three lines in a fixed order:
// the request line if the request itself failed, the status line if the SCSI status is nonzero,
// then the error code, which is logged on every failure. For example, a request that went through
// but came back with status 2 logs the status line and then the code, and returns 0.
int report(const Result& result, const FailureTexts& texts) {
  if (result.succeeded())
    return 1;
  if (!result.request_ok)
    debug(texts.request);
  if (result.scsi_status != 0)
    debug(texts.status);
  debugf(texts.code, static_cast<unsigned>(result.last_error));
  return 0;
}

// The page writes report the error code on any failure, and a second line
// when the request itself failed.
int report_page_write(const Result& result, const char* code_text, const char* request_text) {
  // Logs the code before the request line, the reverse of report's order, and never looks at
  // scsi_status.
  if (result.succeeded())
    return 1;
  debugf(code_text, static_cast<unsigned>(result.last_error));
  if (!result.request_ok)
    debug(request_text);
  return 0;
}

// Logs only a failed request; a bad status or any other failure returns through to_result with
// nothing logged here.
int report_request_failure(const Result& result, const char* request_text) {
  if (!result.request_ok)
    debug(request_text);
  return to_result(result);
}

// Sleeps kSettleMs on the calling thread. Callers invoke it before they build and send the
// command, so the delay always comes ahead of the request.
void settle() {
  platform::clock::sleep_ms(kSettleMs);
}

// Only last_error is set here; the word-access methods use this Result in place of send_command
// when the divisor is zero.
Result refused(int error) {
  Result result;
  result.last_error = error;
  return result;
}

}  // namespace

// Logs creation; the class has no fields, so construction has no other effect.
CVCommCMDControl::CVCommCMDControl() {
  debug(text::kCreateVendor);
}

// The same 16-bit length goes into the command block and sizes the transfer, with preset set.
int CVCommCMDControl::RegisterRead(Handle handle, uint8_t access_kind, uint8_t path_id,
                                   uint8_t target_id, uint16_t address, uint16_t length,
                                   uint8_t* output) {
  return read(handle,
              vendor_command(cdb::register_access(access_kind, address, length), Direction::kIn,
                             length, {path_id, target_id}, Status::kPreset),
              output);
}

// Same block as RegisterRead, sent data-out from input.
int CVCommCMDControl::RegisterWrite(Handle handle, uint8_t access_kind, uint8_t path_id,
                                    uint8_t target_id, uint16_t address, uint16_t length,
                                    const uint8_t* input) {
  return write(handle,
               vendor_command(cdb::register_access(access_kind, address, length), Direction::kOut,
                              length, {path_id, target_id}, Status::kPreset),
               input);
}

int CVCommCMDControl::ConfigureLUNRead(Handle handle, uint8_t sub_code, uint8_t path_id,
                                       uint8_t target_id, uint32_t address, uint16_t length,
                                       uint8_t* output) {
  debug(text::kConfigureLunRead);
  // The flag is true only when sub_code is the read-sectors code, so passing any other sub-code to
  // this method leaves it false.
  const auto block =
      cdb::configure_lun(sub_code, address, length, sub_code == kConfigureLunReadSectors);
  return read(handle,
              vendor_command(block, Direction::kIn, length, {path_id, target_id}, Status::kPreset),
              output);
}

int CVCommCMDControl::ConfigureLUNWrite(Handle handle, uint8_t sub_code, uint8_t path_id,
                                        uint8_t target_id, uint32_t address, uint16_t length,
                                        const uint8_t* input) {
  debug(text::kConfigureLunWrite);
  // The flag is true only for the write-sectors sub-code; the read-sectors code passed here leaves
  // it false.
  const auto block =
      cdb::configure_lun(sub_code, address, length, sub_code == kConfigureLunWriteSectors);
  // out_or_none chooses the direction from the length alone, so one call covers writes with and
  // without data.
  return write(
      handle,
      vendor_command(block, out_or_none(length), length, {path_id, target_id}, Status::kPreset),
      input);
}

int CVCommCMDControl::LUNCONFIGRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                    uint8_t path_id, uint8_t target_id, uint16_t length,
                                    uint8_t* output) {
  debug(text::kLunConfigRead);
  // LUN config pages are sent with preset cleared, unlike the register and configure-LUN commands.
  return read(handle,
              vendor_command(cdb::config_page(kSubLunConfig, cdb_byte6, cdb_byte11, length),
                             Direction::kIn, length, {path_id, target_id}, Status::kClear),
              output);
}

int CVCommCMDControl::LUNCONFIGWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                     uint8_t path_id, uint8_t target_id, uint16_t length,
                                     const uint8_t* input) {
  debug(text::kLunConfigWrite);
  return write(handle,
               vendor_command(cdb::config_page(kSubLunConfig, cdb_byte6, cdb_byte11, length),
                              out_or_none(length), length, {path_id, target_id}, Status::kClear),
               input);
}

int CVCommCMDControl::SecurityConfigRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                         uint8_t path_id, uint8_t target_id, uint16_t length,
                                         uint8_t* output) {
  debug(text::kSecurityConfigRead);
  Command command =
      vendor_command(cdb::config_page(kSubSecurityConfig, cdb_byte6, cdb_byte11, length),
                     Direction::kIn, length, {path_id, target_id}, Status::kClear);
  // Set after vendor_command, which has no parameter for it; both security config methods mark
  // their command this way.
  command.secret = true;
  return read(handle, command, output);
}

int CVCommCMDControl::SecurityConfigWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                          uint8_t path_id, uint8_t target_id, uint16_t length,
                                          const uint8_t* input) {
  debug(text::kSecurityConfigWrite);
  Command command =
      vendor_command(cdb::config_page(kSubSecurityConfig, cdb_byte6, cdb_byte11, length),
                     out_or_none(length), length, {path_id, target_id}, Status::kClear);
  command.secret = true;
  return write(handle, command, input);
}

int CVCommCMDControl::CacheClear(Handle handle, uint8_t path_id, uint8_t target_id) {
  debug(text::kCacheClear);
  // Carries no data: direction kNone, length 0 and a null input, with kCacheClearTimeout in place
  // of the short default.
  return write(handle,
               vendor_command(cdb::cache_clear(), Direction::kNone, 0, {path_id, target_id},
                              Status::kClear, kCacheClearTimeout),
               nullptr);
}

int CVCommCMDControl::USDAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte11,
                                    uint8_t path_id, uint8_t target_id, uint32_t address,
                                    uint16_t length, uint8_t* output, uint8_t cdb_byte12,
                                    uint8_t cdb_byte13) {
  // cdb_byte12 and cdb_byte13 arrive after the buffer in the parameter list but sit beside
  // cdb_byte11 in the access record.
  const cdb::UsdAccess access{mode, cdb_byte11, cdb_byte12, cdb_byte13, address, length};
  // false selects the read form of usd_access; USDAccessWrite passes true with the same kind of
  // record.
  return read(handle,
              vendor_command(cdb::usd_access(access, false), Direction::kIn, length,
                             {path_id, target_id}, Status::kPreset),
              output);
}

int CVCommCMDControl::USDAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte11,
                                     uint8_t path_id, uint8_t target_id, uint32_t address,
                                     uint16_t length, const uint8_t* input, uint8_t cdb_byte12,
                                     uint8_t cdb_byte13) {
  const cdb::UsdAccess access{mode, cdb_byte11, cdb_byte12, cdb_byte13, address, length};
  return write(handle,
               vendor_command(cdb::usd_access(access, true), out_or_none(length), length,
                              {path_id, target_id}, Status::kPreset),
               input);
}

int CVCommCMDControl::USDPowerRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                   uint8_t cdb_byte12, uint8_t path_id, uint8_t target_id,
                                   uint16_t length, uint8_t* output) {
  debug(text::kUsdPowerRead);
  // Sent with preset cleared; the three cdb bytes are handed to usd_power in argument order,
  // followed by the length.
  return read(handle,
              vendor_command(cdb::usd_power(cdb_byte6, cdb_byte11, cdb_byte12, length),
                             Direction::kIn, length, {path_id, target_id}, Status::kClear),
              output);
}

int CVCommCMDControl::USDPowerWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11,
                                    uint8_t cdb_byte12, uint8_t path_id, uint8_t target_id,
                                    uint16_t length, const uint8_t* input) {
  debug(text::kUsdPowerWrite);
  return write(handle,
               vendor_command(cdb::usd_power(cdb_byte6, cdb_byte11, cdb_byte12, length),
                              out_or_none(length), length, {path_id, target_id}, Status::kClear),
               input);
}

int CVCommCMDControl::ISPAccessWrite(Handle handle, uint8_t mode, uint8_t path_id,
                                     uint8_t target_id, uint32_t address, uint16_t length,
                                     const uint8_t* input) {
  debug(text::kIspAccessWrite);
  // isp_access gets only mode and address; length goes into the Command, where it sizes the
  // transfer and picks the direction.
  return write(handle,
               vendor_command(cdb::isp_access(mode, address), out_or_none(length), length,
                              {path_id, target_id}, Status::kClear),
               input);
}

int CVCommCMDControl::ControlAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte11,
                                        uint8_t path_id, uint8_t target_id, uint32_t address,
                                        uint16_t length, uint8_t* output) {
  // Calls send_command directly instead of going through read, so the error code can be logged
  // before the Result is folded.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::control_access(mode, cdb_byte11, address, length, false),
                                  Direction::kIn, length, {path_id, target_id}, Status::kPreset),
                   nullptr, output);
  if (!result.succeeded())
    debugf(text::kControlAccessReadError, static_cast<unsigned>(result.last_error));
  return to_result(result);
}

int CVCommCMDControl::ControlAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte11,
                                         uint8_t path_id, uint8_t target_id, uint32_t address,
                                         uint16_t length, const uint8_t* input) {
  // control_access gets true for the write form and false for the read form; all its other
  // arguments match.
  return write(handle,
               vendor_command(cdb::control_access(mode, cdb_byte11, address, length, true),
                              out_or_none(length), length, {path_id, target_id}, Status::kPreset),
               input);
}

int CVCommCMDControl::SpareAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte9,
                                      uint8_t cdb_byte10, uint8_t path_id, uint8_t target_id,
                                      uint32_t address, uint16_t length, uint8_t* output) {
  debug(text::kSpareAccessRead);
  // Pauses before the read; SpareAccessWrite sends at once.
  settle();
  return read(handle,
              vendor_command(cdb::spare_access(mode, cdb_byte9, cdb_byte10, address, length),
                             Direction::kIn, length, {path_id, target_id}, Status::kPreset),
              output);
}

int CVCommCMDControl::SpareAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte9,
                                       uint8_t cdb_byte10, uint8_t path_id, uint8_t target_id,
                                       uint32_t address, uint16_t length, const uint8_t* input) {
  debug(text::kSpareAccessWrite);
  // The direction is kOut whatever the length, unlike the writes that go through out_or_none.
  return write(handle,
               vendor_command(cdb::spare_access(mode, cdb_byte9, cdb_byte10, address, length),
                              Direction::kOut, length, {path_id, target_id}, Status::kPreset),
               input);
}

int CVCommCMDControl::BlockAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte7,
                                      uint8_t cdb_byte9, uint8_t path_id, uint8_t target_id,
                                      uint32_t address, uint32_t length, uint8_t* output) {
  // The pause comes before the record is built, so the request follows it.
  settle();
  // Length is 32-bit here and is shared by the page record and the transfer size.
  const cdb::PageAccess access{mode, cdb_byte7, cdb_byte9, address, length};
  const Result result = send_command(handle,
                                     vendor_command(cdb::block_access_read(access), Direction::kIn,
                                                    length, {path_id, target_id}, Status::kPreset),
                                     nullptr, output);
  // Only a failed request is logged; any other failure returns through to_result silently.
  return report_request_failure(result, text::kBlockAccessReadError);
}

int CVCommCMDControl::BlockAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte7,
                                       uint8_t cdb_byte9, uint32_t spare32, uint16_t spare16,
                                       uint8_t path_id, uint8_t target_id, uint32_t address,
                                       uint32_t length, const uint8_t* input) {
  const cdb::PageAccess access{mode, cdb_byte7, cdb_byte9, address, length};
  // spare32 and spare16 go to the block builder as a second record; the page record has the same
  // layout as the read form.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::block_access_write(access, {spare32, spare16}),
                                  Direction::kOut, length, {path_id, target_id}, Status::kPreset),
                   input, nullptr);
  // On failure the code is logged first, then the request line if the request itself failed.
  return report_page_write(result, text::kBlockAccessWriteCode, text::kBlockAccessWriteError);
}

int CVCommCMDControl::BlockOperation(Handle handle, uint8_t mode, uint8_t path_id,
                                     uint8_t target_id, uint32_t address, uint16_t length,
                                     uint8_t* output) {
  // Data-in although it is an operation: the reply of `length` bytes is read into output.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::block_operation(mode, address), Direction::kIn, length,
                                  {path_id, target_id}, Status::kPreset),
                   nullptr, output);
  if (!result.succeeded())
    debugf(text::kBlockOperationCode, static_cast<unsigned>(result.last_error));
  return to_result(result);
}

// Worked example: byte_address 4096 with divisor 2 sends word address 2048, and 4097 also gives
// 2048 because the division truncates. Preset is cleared here, unlike in the block-access forms.
int CVCommCMDControl::WordAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte7,
                                     uint8_t cdb_byte9, uint8_t path_id, uint8_t target_id,
                                     uint32_t byte_address, uint32_t length, uint8_t* output,
                                     uint32_t divisor) {
  // A zero divisor has no word address; it fails like a refused request.
  const Result result =
      divisor == 0 ? refused(EINVAL)
                   : send_command(handle,
                                  vendor_command(
                                      cdb::word_access_read({mode, cdb_byte7, cdb_byte9,
                                                             byte_address / divisor, length}),
                                      Direction::kIn, length, {path_id, target_id}, Status::kClear),
                                  nullptr, output);
  // A zero divisor reaches this line without any request and logs through the same helper.
  return report_request_failure(result, text::kWordAccessReadError);
}

int CVCommCMDControl::WordAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte7,
                                      uint8_t cdb_byte9, uint32_t spare32, uint16_t spare16,
                                      uint8_t path_id, uint8_t target_id, uint32_t byte_address,
                                      uint32_t length, const uint8_t* input, uint32_t divisor) {
  // Same divide-or-refuse choice as WordAccessRead; for a zero divisor send_command is skipped and
  // report_page_write logs the EINVAL code.
  const Result result =
      divisor == 0
          ? refused(EINVAL)
          : send_command(
                handle,
                vendor_command(cdb::word_access_write(
                                   {mode, cdb_byte7, cdb_byte9, byte_address / divisor, length},
                                   {spare32, spare16}),
                               Direction::kOut, length, {path_id, target_id}, Status::kClear),
                input, nullptr);
  // The code line comes first, then the request line if the request failed.
  return report_page_write(result, text::kWordAccessWriteCode, text::kWordAccessWriteError);
}

int CVCommCMDControl::BlockMarkRead(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                                    uint32_t address, uint16_t length, uint8_t cdb_byte8,
                                    uint8_t cdb_byte11, uint8_t cdb_byte12, uint8_t* output) {
  debug(text::kBlockMarkRead);
  // block_mark takes no length; length only sizes the transfer.
  return read(handle,
              vendor_command(cdb::block_mark(mode, address, cdb_byte8, cdb_byte11, cdb_byte12),
                             Direction::kIn, length, {path_id, target_id}, Status::kClear),
              output);
}

int CVCommCMDControl::BlockMarkWrite(Handle handle, uint8_t mode, uint8_t path_id,
                                     uint8_t target_id, uint32_t address, uint16_t length,
                                     uint8_t cdb_byte8, uint8_t cdb_byte11, uint8_t cdb_byte12,
                                     const uint8_t* input) {
  debug(text::kBlockMarkWrite);
  // Same block as BlockMarkRead; only the buffer passed to send_command differs.
  return write(handle,
               vendor_command(cdb::block_mark(mode, address, cdb_byte8, cdb_byte11, cdb_byte12),
                              Direction::kIn, length, {path_id, target_id}, Status::kClear),
               input);
}

int CVCommCMDControl::BlockStatusRead(Handle handle, uint8_t mode, uint8_t path_id,
                                      uint8_t target_id, uint32_t address, uint16_t length,
                                      uint8_t cdb_byte9, uint8_t cdb_byte10, uint8_t cdb_byte11,
                                      uint8_t cdb_byte12, uint8_t* output) {
  settle();
  // The record orders its fields as mode, address, length, then bytes 9 to 12, which is not the
  // parameter order.
  const cdb::BlockStatus status{mode,       address,    length,    cdb_byte9,
                                cdb_byte10, cdb_byte11, cdb_byte12};
  // kLongTimeout replaces the short default; failures are logged with the flash-test texts.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::block_status(status), Direction::kIn, length,
                                  {path_id, target_id}, Status::kPreset, kLongTimeout),
                   nullptr, output);
  return report(result, kFlashTestFailure);
}

int CVCommCMDControl::FlashTestRead(Handle handle, uint8_t mode, uint8_t ce, uint8_t ch,
                                    uint16_t block, uint8_t c3, uint16_t length, uint8_t* output) {
  settle();
  // Target `{}` sends to path 0, target 0; ce, ch, block and c3 go only into the command block.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::flash_test_read(mode, ce, ch, block, c3), Direction::kIn,
                                  length, {}, Status::kPreset, kLongTimeout),
                   nullptr, output);
  return report(result, kFlashTestFailure);
}

int CVCommCMDControl::SetThreeSLCVB(Handle handle, uint8_t mode) {
  debug(text::kSetThreeSlcVb);
  settle();
  // Direction is kIn with length 0 and no buffers, so no data moves and only the result counts.
  const Result result = send_command(
      handle,
      vendor_command(cdb::flash_mode(mode), Direction::kIn, 0, {}, Status::kPreset, kLongTimeout),
      nullptr, nullptr);
  return report(result, kFlashTestFailure);
}

int CVCommCMDControl::CopySLCToTLC(Handle handle, uint8_t mode, uint8_t, uint8_t, uint16_t block,
                                   uint8_t c3, uint16_t value) {
  settle();
  // The block is logged after the pause and before the request; the two unnamed byte parameters
  // are ignored.
  debugf(text::kCopySlcToTlc, static_cast<unsigned>(block));
  const Result result =
      send_command(handle,
                   vendor_command(cdb::copy_slc_to_tlc(mode, block, c3, value), Direction::kIn, 0,
                                  {}, Status::kPreset, kLongTimeout),
                   nullptr, nullptr);
  return report(result, kFlashTestFailure);
}

int CVCommCMDControl::FillMainFIFO(Handle handle, uint8_t mode, uint32_t length,
                                   const uint8_t* input) {
  debug(text::kFillMainFifo);
  // Checked before anything is sent: a wrong length logs the status-error line, although no status
  // exists yet, and returns 0 without using handle.
  if (length != kFillMainFifoLength) {
    debug(text::kFillMainFifoStatusError);
    return 0;
  }
  // Uses the same flash_mode block as SetThreeSLCVB, here sent data-out with the fixed FIFO
  // length.
  const Result result = send_command(handle,
                                     vendor_command(cdb::flash_mode(mode), Direction::kOut,
                                                    kFillMainFifoLength, {}, Status::kPreset),
                                     input, nullptr);
  return report(result, kFillMainFifoFailure);
}

int CVCommCMDControl::MLCVBWrite(Handle handle, uint8_t mode, uint16_t block, uint16_t value) {
  // No pause here, unlike the flash test family; the block number is logged before sending.
  debugf(text::kMlcVbWrite, static_cast<unsigned>(block));
  // kOut with length 0 and no input: the block carries every argument, and the wait is
  // kMlcVbWriteTimeout.
  const Result result =
      send_command(handle,
                   vendor_command(cdb::mlc_vb_write(mode, block, value), Direction::kOut, 0, {},
                                  Status::kPreset, kMlcVbWriteTimeout),
                   nullptr, nullptr);
  return report(result, kMlcVbWriteFailure);
}

int CVCommCMDControl::TestCommandRead(Handle handle, uint8_t path_id, uint8_t target_id,
                                      TestCommandBlock block, uint8_t* output) {
  debug(text::kTestCommandRead);
  // The transfer size is read from value16 of the same block that from_test_block turns into the
  // command block.
  const uint16_t length = block.value16;
  return read(handle,
              vendor_command(cdb::from_test_block(block), Direction::kIn, length,
                             {path_id, target_id}, Status::kClear),
              output);
}

int CVCommCMDControl::TestCommandWrite(Handle handle, uint8_t path_id, uint8_t target_id,
                                       TestCommandBlock block, const uint8_t* input) {
  debug(text::kTestCommandWrite);
  const uint16_t length = block.value16;
  // Same length rule as TestCommandRead, sent data-out from input.
  return write(handle,
               vendor_command(cdb::from_test_block(block), Direction::kOut, length,
                              {path_id, target_id}, Status::kClear),
               input);
}

int CVCommCMDControl::ATACommandRead(Handle handle, uint8_t path_id, uint8_t target_id,
                                     TestCommandBlock block, uint32_t transfer_length,
                                     uint8_t* output) {
  debug(text::kAtaCommandRead);
  // Unlike the test commands, the transfer length comes from a separate 32-bit argument, not from
  // value16.
  return read(handle,
              vendor_command(cdb::from_test_block(block), Direction::kIn, transfer_length,
                             {path_id, target_id}, Status::kClear),
              output);
}

}  // namespace osprey::commands
