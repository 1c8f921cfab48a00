/*
 * Carries out the disk read, write, capacity and inquiry methods over the standard commands. Each
 * public function looks up the handle with handle_at and hands the work to a local helper.
 * for_each_chunk checks the transfer with transfer_fits, then walks the buffer chunk by chunk and
 * stops at the first failing send. for_each_timed_chunk wraps that loop to keep the smallest
 * per-chunk tick count. read_capacity decodes the two big-endian fields of the READ CAPACITY
 * answer.
 */
#include "component/commands/disk_methods.h"

#include <algorithm>
#include <array>

#include "component/commands/command_constants.h"
#include "platform/trace/trace.h"

namespace osprey::commands {
namespace {

// Used only by WriteDiskSimple, where each chunk gets up to this many write commands before the
// transfer gives up.
constexpr int kWriteTries = 3;

// Kept as 64 bits so that the end-block sum in transfer_fits is compared without wrapping at 32
// bits.
constexpr uint64_t kLastBlockAddress = UINT32_MAX;

// A transfer is refused before anything is sent when its bytes have no buffer
// or it would run past the last block address (it would wrap round to block 0).
bool transfer_fits(uint32_t start_block, uint32_t byte_count, const void* buffer) {
  // No bytes passes even with a null buffer; for_each_chunk then sends nothing and returns 1.
  if (byte_count == 0)
    return true;
  // Rounds up to whole sectors: with a sector size S, a byte count of S + 1 needs two blocks.
  const uint64_t blocks = (uint64_t{byte_count} + kSectorSize - 1) / kSectorSize;
  // The sum is done in 64 bits because blocks is 64-bit. Start 0xFFFFFFFF with one block ends at
  // 0xFFFFFFFF and fits; with two blocks it would end at 0x100000000 and is refused.
  return buffer != nullptr && start_block + blocks - 1 <= kLastBlockAddress;
}

// Calls send(block address, chunk bytes, offset into the buffer) per chunk and
// stops at the first chunk that fails: the result is 1 only when all succeeded.
template <typename Send>
int for_each_chunk(uint32_t start_block, uint32_t byte_count, const void* buffer, Send send) {
  if (!transfer_fits(start_block, byte_count, buffer))
    return 0;
  uint32_t block = start_block;
  for (uint32_t offset = 0; offset < byte_count;) {
    // Every chunk is kChunkBytes except possibly the last, which carries what is left.
    const uint32_t chunk = std::min(byte_count - offset, kChunkBytes);
    if (!send(block, chunk, offset))
      return 0;
    // Moves the block address past the whole sectors this chunk carried, so the next chunk starts
    // where this one ended.
    block += chunk / kSectorSize;
    offset += chunk;
  }
  return 1;
}

// Runs the timed per-chunk command and keeps the smallest tick count.
template <typename SendTimed>
int for_each_timed_chunk(uint32_t start_block, uint32_t byte_count, const void* buffer,
                         uint32_t* ticks, SendTimed send) {
  // With no bytes no chunk runs, so starting from UINT32_MAX would report that value; 0 is
  // reported instead.
  uint32_t fastest = byte_count == 0 ? 0 : UINT32_MAX;
  const int result = for_each_chunk(start_block, byte_count, buffer,
                                    [&](uint32_t block, uint32_t chunk, uint32_t offset) {
                                      // Starts at 0, so a send that leaves it unset pulls the
                                      // minimum down to 0.
                                      uint32_t chunk_ticks = 0;
                                      const int sent = send(block, chunk, offset, &chunk_ticks);
                                      // Also taken for a failed chunk; that value is dropped
                                      // below, because a failed transfer reports 0.
                                      fastest = std::min(fastest, chunk_ticks);
                                      return sent;
                                    });
  // The tick output is optional; the 1/0 result is returned either way.
  if (ticks != nullptr)
    *ticks = result ? fastest : 0;
  return result;
}

// Most significant byte first: the bytes 00 01 00 00 give 0x10000.
uint32_t big_endian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

int read_capacity(CSTDCMDControl& std_cmd, platform::scsi::Handle handle, uint8_t lun,
                  uint32_t* last_block, uint32_t* block_length) {
  // Zeroed, so a failed command cannot leave stale bytes to be decoded; the outputs are forced to
  // 0 on failure anyway.
  std::array<uint8_t, kReadCapacityLength> answer{};
  const int result = std_cmd.SendReadCapacity(handle, lun, 0, 0, answer.data());
  if (last_block != nullptr)
    *last_block = result ? big_endian32(&answer[0]) : 0;
  if (block_length != nullptr)
    *block_length = result ? big_endian32(&answer[4]) : 0;
  return result;
}

}  // namespace

// Always LUN 0; the timed ReadDiskEx takes the LUN from the caller.
int ReadDisk(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t start_block,
             uint32_t byte_count, uint8_t* buffer) {
  platform::trace::debug(text::kReadDisk);
  const auto handle = handle_at(table, index);
  return for_each_chunk(start_block, byte_count, buffer,
                        [&](uint32_t block, uint32_t chunk, uint32_t offset) {
                          return std_cmd.SendRead10(handle, 0, 0, 0, block, chunk, buffer + offset);
                        });
}

// Not traced, and each chunk is retried. A chunk that fails every try ends the transfer with 0,
// and chunks already written stay on the disk.
int WriteDiskSimple(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t start_block,
                    uint32_t byte_count, const uint8_t* buffer) {
  const auto handle = handle_at(table, index);
  return for_each_chunk(
      start_block, byte_count, buffer, [&](uint32_t block, uint32_t chunk, uint32_t offset) {
        int written = 0;
        // The loop stops at the first write that succeeds, so a healthy chunk is sent once.
        for (int attempt = 0; attempt < kWriteTries && !written; ++attempt)
          written = std_cmd.SendWrite10(handle, 0, 0, 0, block, chunk, buffer + offset);
        return written;
      });
}

int ReadDiskEx(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
               uint32_t start_block, uint32_t byte_count, uint8_t* buffer, uint32_t* ticks) {
  platform::trace::debug(text::kReadDiskEx);
  const auto handle = handle_at(table, index);
  return for_each_timed_chunk(
      start_block, byte_count, buffer, ticks,
      [&](uint32_t block, uint32_t chunk, uint32_t offset, uint32_t* chunk_ticks) {
        return std_cmd.SendRead10Timed(handle, lun, 0, 0, block, chunk, buffer + offset,
                                       chunk_ticks);
      });
}

// Unlike WriteDiskSimple, a failed chunk is not retried.
int WriteDisk(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
              uint32_t start_block, uint32_t byte_count, const uint8_t* buffer, uint32_t* ticks) {
  platform::trace::debug(text::kWriteDisk);
  const auto handle = handle_at(table, index);
  return for_each_timed_chunk(
      start_block, byte_count, buffer, ticks,
      [&](uint32_t block, uint32_t chunk, uint32_t offset, uint32_t* chunk_ticks) {
        return std_cmd.SendWrite10Timed(handle, lun, 0, 0, block, chunk, buffer + offset,
                                        chunk_ticks);
      });
}

// LUN 0; ReadCapacityEx sends the same command to the caller's LUN.
int ReadCapacity(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t* last_block,
                 uint32_t* block_length) {
  platform::trace::debug(text::kReadCapacity);
  return read_capacity(std_cmd, handle_at(table, index), 0, last_block, block_length);
}

int ReadCapacityEx(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
                   uint32_t* last_block, uint32_t* block_length) {
  platform::trace::debug(text::kReadCapacityEx);
  return read_capacity(std_cmd, handle_at(table, index), lun, last_block, block_length);
}

// Sends INQUIRY to LUN 0 and writes the answer into output; this function does not check the size
// of output.
int ReadInquery(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t* output) {
  platform::trace::debug(text::kReadInquery);
  return std_cmd.SendInquiry(handle_at(table, index), 0, 0, output);
}

}  // namespace osprey::commands
