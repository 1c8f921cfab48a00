/*
 * Declares the vendor-command controller that works on an open disk handle. Each method turns its
 * arguments into one command block and wraps it with a direction, transfer length, timeout and
 * path/target pair. It then sends the command at most once. Reads fill `output`, writes take
 * `input`, and commands without data take neither buffer. Several methods log to the trace which
 * stage of a failed command went wrong.
 */
#pragma once
// The controllers' vendor commands: 16-byte blocks starting EE and a
// sub-code. Holds no data: every command takes the open disk handle first
// and returns 1 for success or 0. Which mode bytes and addresses to use is
// the callers' business; these methods only place them.

#include <cstdint>

#include "component/commands/command_block.h"
#include "platform/scsi/scsi.h"

namespace osprey::commands {

// Has no fields; one instance can serve any number of disks, since each call receives its handle.
class CVCommCMDControl {
 public:
  using Handle = platform::scsi::Handle;

  // Only logs its creation.
  CVCommCMDControl();

  // access_kind, address and length all go into the block; length also sizes the transfer.
  int RegisterRead(Handle handle, uint8_t access_kind, uint8_t path_id, uint8_t target_id,
                   uint16_t address, uint16_t length, uint8_t* output);
  int RegisterWrite(Handle handle, uint8_t access_kind, uint8_t path_id, uint8_t target_id,
                    uint16_t address, uint16_t length, const uint8_t* input);

  // Sub-codes 0x28 (read) and 0x2A (write) carry the length in sectors; the
  // whole length in bytes is moved all the same.
  int ConfigureLUNRead(Handle handle, uint8_t sub_code, uint8_t path_id, uint8_t target_id,
                       uint32_t address, uint16_t length, uint8_t* output);
  int ConfigureLUNWrite(Handle handle, uint8_t sub_code, uint8_t path_id, uint8_t target_id,
                        uint32_t address, uint16_t length, const uint8_t* input);

  // cdb_byte6 and cdb_byte11 are placed unchanged beside the LUN config sub-code; preset is
  // cleared.
  int LUNCONFIGRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t path_id,
                    uint8_t target_id, uint16_t length, uint8_t* output);
  int LUNCONFIGWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t path_id,
                     uint8_t target_id, uint16_t length, const uint8_t* input);
  // Same form as the LUN config pair but with the security sub-code, and the command is marked
  // secret.
  int SecurityConfigRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t path_id,
                         uint8_t target_id, uint16_t length, uint8_t* output);
  int SecurityConfigWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t path_id,
                          uint8_t target_id, uint16_t length, const uint8_t* input);
  // Moves no data and waits up to kCacheClearTimeout.
  int CacheClear(Handle handle, uint8_t path_id, uint8_t target_id);

  // cdb_byte12 and cdb_byte13 come after the buffer in the parameter list; the write form keeps
  // the same order.
  int USDAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte11, uint8_t path_id,
                    uint8_t target_id, uint32_t address, uint16_t length, uint8_t* output,
                    uint8_t cdb_byte12, uint8_t cdb_byte13);
  int USDAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte11, uint8_t path_id,
                     uint8_t target_id, uint32_t address, uint16_t length, const uint8_t* input,
                     uint8_t cdb_byte12, uint8_t cdb_byte13);
  int USDPowerRead(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t cdb_byte12,
                   uint8_t path_id, uint8_t target_id, uint16_t length, uint8_t* output);
  int USDPowerWrite(Handle handle, uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t cdb_byte12,
                    uint8_t path_id, uint8_t target_id, uint16_t length, const uint8_t* input);

  // Has a write form only; length sizes the transfer but is not given to the block builder.
  int ISPAccessWrite(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                     uint32_t address, uint16_t length, const uint8_t* input);
  // Logs the error code on failure; the write form does not.
  int ControlAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte11, uint8_t path_id,
                        uint8_t target_id, uint32_t address, uint16_t length, uint8_t* output);
  int ControlAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte11, uint8_t path_id,
                         uint8_t target_id, uint32_t address, uint16_t length,
                         const uint8_t* input);

  // The read pauses for the settle time before sending; the write does not pause and always sends
  // data-out.
  int SpareAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte9, uint8_t cdb_byte10,
                      uint8_t path_id, uint8_t target_id, uint32_t address, uint16_t length,
                      uint8_t* output);
  int SpareAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte9, uint8_t cdb_byte10,
                       uint8_t path_id, uint8_t target_id, uint32_t address, uint16_t length,
                       const uint8_t* input);
  // Length is 32-bit; only a failed request is logged.
  int BlockAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte7, uint8_t cdb_byte9,
                      uint8_t path_id, uint8_t target_id, uint32_t address, uint32_t length,
                      uint8_t* output);
  // spare32 and spare16 are extra block fields of the write form; on failure the code is logged,
  // then the request line if the request failed.
  int BlockAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte7, uint8_t cdb_byte9,
                       uint32_t spare32, uint16_t spare16, uint8_t path_id, uint8_t target_id,
                       uint32_t address, uint32_t length, const uint8_t* input);
  // Data-in: reads `length` bytes into output and logs the code on failure.
  int BlockOperation(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                     uint32_t address, uint16_t length, uint8_t* output);
  // The byte address travels divided by `divisor`, as a 16-bit word address.
  int WordAccessRead(Handle handle, uint8_t mode, uint8_t cdb_byte7, uint8_t cdb_byte9,
                     uint8_t path_id, uint8_t target_id, uint32_t byte_address, uint32_t length,
                     uint8_t* output, uint32_t divisor);
  int WordAccessWrite(Handle handle, uint8_t mode, uint8_t cdb_byte7, uint8_t cdb_byte9,
                      uint32_t spare32, uint16_t spare16, uint8_t path_id, uint8_t target_id,
                      uint32_t byte_address, uint32_t length, const uint8_t* input,
                      uint32_t divisor);

  int BlockMarkRead(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                    uint32_t address, uint16_t length, uint8_t cdb_byte8, uint8_t cdb_byte11,
                    uint8_t cdb_byte12, uint8_t* output);
  // A data-in command: the input is placed in the data area but not sent.
  int BlockMarkWrite(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                     uint32_t address, uint16_t length, uint8_t cdb_byte8, uint8_t cdb_byte11,
                     uint8_t cdb_byte12, const uint8_t* input);
  // Pauses, then sends with the long timeout; failures are logged with the flash test texts.
  int BlockStatusRead(Handle handle, uint8_t mode, uint8_t path_id, uint8_t target_id,
                      uint32_t address, uint16_t length, uint8_t cdb_byte9, uint8_t cdb_byte10,
                      uint8_t cdb_byte11, uint8_t cdb_byte12, uint8_t* output);

  // Takes no path or target, so both are sent as zero.
  int FlashTestRead(Handle handle, uint8_t mode, uint8_t ce, uint8_t ch, uint16_t block, uint8_t c3,
                    uint16_t length, uint8_t* output);
  // Moves no data; pauses first and uses the long timeout.
  int SetThreeSLCVB(Handle handle, uint8_t mode);
  // unused1 and unused2 are ignored; the block number is logged before sending.
  int CopySLCToTLC(Handle handle, uint8_t mode, uint8_t unused1, uint8_t unused2, uint16_t block,
                   uint8_t c3, uint16_t value);
  // Takes exactly 32768 bytes; any other length fails without a request.
  int FillMainFIFO(Handle handle, uint8_t mode, uint32_t length, const uint8_t* input);
  // Moves no data and has no pause; waits up to kMlcVbWriteTimeout.
  int MLCVBWrite(Handle handle, uint8_t mode, uint16_t block, uint16_t value);

  // The whole command block comes from `block`; so does the length of the
  // test commands.
  int TestCommandRead(Handle handle, uint8_t path_id, uint8_t target_id, TestCommandBlock block,
                      uint8_t* output);
  int TestCommandWrite(Handle handle, uint8_t path_id, uint8_t target_id, TestCommandBlock block,
                       const uint8_t* input);
  // transfer_length sizes the transfer in place of the block's value16.
  int ATACommandRead(Handle handle, uint8_t path_id, uint8_t target_id, TestCommandBlock block,
                     uint32_t transfer_length, uint8_t* output);
};

}  // namespace osprey::commands
