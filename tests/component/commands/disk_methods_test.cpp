/*
 * Tests the disk-level helpers ReadDisk, WriteDiskSimple, ReadDiskEx, WriteDisk, ReadCapacity,
 * ReadCapacityEx and ReadInquery against a simulated drive. Each helper is called with a
 * CSTDCMDControl, a handle table and a slot index. The fixture puts the drive's handle at slot
 * kIndex of a 256-entry table whose other slots hold the invalid handle, so a wrong slot or a null
 * table can be tested next to the right one. Results are checked through what the backend
 * recorded: transfers() turns each sent command block back into address, count and length. Replies
 * queued on the target make chosen commands fail, while a default reply lets its command succeed.
 */
#include "component/commands/disk_methods.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/component/commands/command_expectations.h"

namespace {

using namespace osprey::commands;
using platform::scsi::Direction;
using platform::scsi::Handle;

// Slot of the table that holds the drive's handle; slot 6, used below as an empty slot, stays
// invalid.
constexpr uint8_t kIndex = 5;

class DiskMethods : public ::testing::Test {
 protected:
  DiskMethods() {
    // Every slot but kIndex resolves to no drive. Clearing the trace afterwards keeps anything
    // traced during setup out of the debug_lines() checks, which expect only lines from the calls
    // under test.
    table_.fill(platform::scsi::kInvalidHandle);
    table_[kIndex] = drive_.handle();
    drive_.trace.clear();
  }

  // (block address, block count, data length) of every command sent.
  std::vector<std::array<uint32_t, 3>> transfers() const {
    // The block address comes from bytes 2 to 5 and the count from bytes 7 and 8, both most
    // significant byte first. Widening cdb[2] to uint32_t before the 24-bit shift keeps the
    // expression unsigned, so a high byte of 0x80 or more cannot overflow int. For example, {0x28,
    // 0, 0, 0, 0, 228, 0, 0, 1, 0} with 512 bytes of data gives {228, 1, 512}.
    std::vector<std::array<uint32_t, 3>> sent;
    for (const auto& recorded : drive_.backend->requests) {
      const auto& cdb = recorded.request.cdb;
      sent.push_back({uint32_t{cdb[2]} << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5],
                      uint32_t{cdb[7]} << 8 | cdb[8], static_cast<uint32_t>(recorded.data_length)});
    }
    return sent;
  }

  test::SimulatedDrive drive_;
  CSTDCMDControl std_cmd_;
  // 256 entries cover every value a uint8_t index can take.
  std::array<Handle, 256> table_{};
};

// 65536 + 512 bytes from block 100 split at 64 KiB. The first command takes 65536 / 512 = 128
// blocks, so the second starts at 100 + 128 = 228 and carries the one block left. Throughout these
// tests a result of 1 is success and 0 is failure.
TEST_F(DiskMethods, ReadDiskSplitsIntoChunksOf64KiB) {
  std::vector<uint8_t> buffer(65536 + 512);
  EXPECT_EQ(ReadDisk(std_cmd_, table_.data(), kIndex, 100, buffer.size(), buffer.data()), 1);
  using T = std::array<uint32_t, 3>;
  EXPECT_EQ(transfers(), (std::vector<T>{T{100, 128, 65536}, T{228, 1, 512}}));
  test::expect_request(drive_.backend->requests[1],
                       {{0x28, 0, 0, 0, 0, 228, 0, 0, 1, 0}, Direction::kIn, 512, 30});
  // Each chunk lands at its own place in the buffer.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, test::pattern(512).begin()));
  // The target answers each command with the pattern from its start, so finding the pattern's
  // start at offset 65536 shows the second chunk was read into the buffer at its own offset.
  EXPECT_TRUE(std::equal(buffer.begin() + 65536, buffer.end(), test::pattern(512).begin()));
  // ReadDisk traces its name once per call, not once per chunk.
  EXPECT_EQ(drive_.trace.debug_lines(), std::vector<std::string>{"ReadDisk()"});
}

// A zero length sends no command and succeeds even with a null buffer, unlike the 512-byte "no
// buffer" case further down. The timed forms still overwrite ticks, here from 77 to 0.
TEST_F(DiskMethods, NoBytesSendsNothingAndSucceeds) {
  uint32_t ticks = 77;
  EXPECT_EQ(ReadDisk(std_cmd_, table_.data(), kIndex, 0, 0, nullptr), 1);
  EXPECT_EQ(WriteDiskSimple(std_cmd_, table_.data(), kIndex, 0, 0, nullptr), 1);
  EXPECT_EQ(ReadDiskEx(std_cmd_, table_.data(), kIndex, 0, 0, 0, nullptr, &ticks), 1);
  EXPECT_EQ(ticks, 0u);
  ticks = 77;
  EXPECT_EQ(WriteDisk(std_cmd_, table_.data(), kIndex, 0, 0, 0, nullptr, &ticks), 1);
  EXPECT_EQ(ticks, 0u);
  EXPECT_TRUE(drive_.backend->requests.empty());
}

// Every transfer form succeeds only when all its chunks did, and stops at the
// first failed chunk: a lost middle chunk is not hidden by a good last one.
TEST_F(DiskMethods, ALostMiddleChunkFailsTheTransferAndStopsIt) {
  // The host result is ok but the SCSI status is 0x02, CHECK CONDITION, so the request completes
  // while the command fails.
  const sim::ScsiReply failed = test::reply_with(sim::ScsiHostResult::kOk, 0x02);
  std::vector<uint8_t> buffer(3 * 65536);
  uint32_t ticks = 77;
  // WriteDiskSimple is left out because it retries a failed chunk, as the next test shows, and
  // would send more than two commands.
  const std::pair<const char*, std::function<int()>> transfers[] = {
      {"ReadDisk",
       [&] { return ReadDisk(std_cmd_, table_.data(), kIndex, 0, buffer.size(), buffer.data()); }},
      {"ReadDiskEx",
       [&] {
         return ReadDiskEx(std_cmd_, table_.data(), kIndex, 0, 0, buffer.size(), buffer.data(),
                           &ticks);
       }},
      {"WriteDisk",
       [&] {
         return WriteDisk(std_cmd_, table_.data(), kIndex, 0, 0, buffer.size(), buffer.data(),
                          &ticks);
       }},
  };
  for (const auto& [name, transfer] : transfers) {
    SCOPED_TRACE(name);
    drive_.backend->requests.clear();
    // Replies are used one per command: chunk one succeeds, chunk two fails, and the third reply
    // is never consumed. Two recorded requests prove the transfer stopped at the failure.
    drive_.target->replies = {{}, failed, {}};
    EXPECT_EQ(transfer(), 0);
    EXPECT_EQ(drive_.backend->requests.size(), 2u);
  }
  // Only the last transfer, WriteDisk, is seen here; it clears ticks to 0 even though its first
  // chunk completed.
  EXPECT_EQ(ticks, 0u);
}

// 3 * 65536 bytes from block 10 give chunks at blocks 10, 138 and 266. A failed chunk is sent
// again at the same address, up to three tries in all. After the third failure the call returns 0
// without trying the next chunk.
TEST_F(DiskMethods, WriteDiskSimpleTriesEachChunkThreeTimes) {
  // A timed-out request counts as a failed try just as a check condition does.
  const sim::ScsiReply failed = test::reply_with(sim::ScsiHostResult::kTimedOut, 0);
  const auto data = test::input_bytes(3 * 65536);
  struct Case {
    const char* name;
    std::deque<sim::ScsiReply> replies;
    int result;
    std::vector<uint32_t> blocks;  // address of every command sent
  };
  const Case cases[] = {
      {"second chunk succeeds on its third try", {{}, failed, failed}, 1, {10, 138, 138, 138, 266}},
      {"second chunk fails three times", {{}, failed, failed, failed}, 0, {10, 138, 138, 138}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.backend->requests.clear();
    drive_.target->sent.clear();
    // Replies past the queued ones default to success, so in the first case the third chunk
    // succeeds at once.
    drive_.target->replies = c.replies;
    EXPECT_EQ(WriteDiskSimple(std_cmd_, table_.data(), kIndex, 10, data.size(), data.data()),
              c.result);
    std::vector<uint32_t> blocks;
    for (const auto& sent : transfers())
      blocks.push_back(sent[0]);
    EXPECT_EQ(blocks, c.blocks);
    // A retry sends the same bytes again.
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.begin() + 2 * 65536,
                           drive_.target->sent[3].data.begin()));
  }
  // Unlike ReadDisk, WriteDiskSimple traces nothing.
  EXPECT_TRUE(drive_.trace.debug_lines().empty());
}

// Refused before anything is sent: a transfer that would wrap past block
// 0xFFFFFFFF onto block 0, and a length without a buffer.
TEST_F(DiskMethods, TransfersThatCannotBeDoneSendNothing) {
  std::vector<uint8_t> buffer(2 * 65536);
  uint32_t ticks = 77;
  struct Case {
    const char* name;
    uint32_t start_block;
    uint32_t byte_count;
    uint8_t* data;
    int result;
  };
  // 2 * 65536 bytes is 256 blocks, so from 0xFFFFFF80 the last block would be 0xFFFFFF80 + 255,
  // past 0xFFFFFFFF. 513 bytes round up to two blocks, so from 0xFFFFFFFF the second block wraps.
  // From 0xFFFFFF00 the last block is exactly 0xFFFFFFFF, and that transfer is allowed.
  const Case cases[] = {
      {"128 KiB from 0xFFFFFF80 wraps to block 0", 0xFFFFFF80u, 2 * 65536, buffer.data(), 0},
      {"a part block past the last one", 0xFFFFFFFFu, 513, buffer.data(), 0},
      {"no buffer", 0, 512, nullptr, 0},
      {"ends exactly on the last block", 0xFFFFFF00u, 2 * 65536, buffer.data(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.backend->requests.clear();
    EXPECT_EQ(ReadDisk(std_cmd_, table_.data(), kIndex, c.start_block, c.byte_count, c.data),
              c.result);
    EXPECT_EQ(WriteDiskSimple(std_cmd_, table_.data(), kIndex, c.start_block, c.byte_count, c.data),
              c.result);
    EXPECT_EQ(
        ReadDiskEx(std_cmd_, table_.data(), kIndex, 0, c.start_block, c.byte_count, c.data, &ticks),
        c.result);
    EXPECT_EQ(
        WriteDisk(std_cmd_, table_.data(), kIndex, 0, c.start_block, c.byte_count, c.data, &ticks),
        c.result);
    // When allowed, four calls of two 128-block chunks each make eight requests; a refused case
    // makes none.
    EXPECT_EQ(drive_.backend->requests.size(), c.result ? 8u : 0u);
    if (!c.result) {
      // ticks was last written by WriteDisk, the final call, which clears it on refusal.
      EXPECT_EQ(ticks, 0u);
    }
  }
}

TEST_F(DiskMethods, TimedTransfersReportTheFastestChunk) {
  std::deque<uint32_t> durations_ms;
  // Each command advances the simulated clock by the next queued duration, so the nth chunk takes
  // the nth value in milliseconds.
  drive_.target->on_command = [&](const test::SentCommand&, std::span<uint8_t>) {
    drive_.clock.advance_ms(durations_ms.front());
    durations_ms.pop_front();
  };
  std::vector<uint8_t> buffer(3 * 65536);
  uint32_t ticks = 0;

  durations_ms = {7, 3, 5};
  EXPECT_EQ(ReadDiskEx(std_cmd_, table_.data(), kIndex, 2, 0, buffer.size(), buffer.data(), &ticks),
            1);
  // The fastest of 7, 3 and 5 ms is reported, and 3 ms reads as 3'000'000 ticks on the simulated
  // clock.
  EXPECT_EQ(ticks, 3'000'000u);
  // The fourth argument of the timed forms is the LUN that each request carries.
  EXPECT_EQ(drive_.last_request().request.lun, 2);

  // The durations are reloaded because the first transfer consumed the queue.
  durations_ms = {7, 3, 5};
  // Only the third chunk fails, yet the call returns 0 and clears ticks rather than keeping the
  // times of the chunks that succeeded.
  drive_.target->replies = {{}, {}, test::reply_with(sim::ScsiHostResult::kOk, 0x02)};
  EXPECT_EQ(WriteDisk(std_cmd_, table_.data(), kIndex, 2, 0, buffer.size(), buffer.data(), &ticks),
            0);
  EXPECT_EQ(ticks, 0u);
  // Each timed form traces its name once, and the lines from both calls accumulate.
  EXPECT_EQ(drive_.trace.debug_lines(), (std::vector<std::string>{"ReadDiskEx()", "WriteDisk()"}));
}

TEST_F(DiskMethods, ReadCapacityDecodesTheAnswer) {
  // Big-endian: bytes 0 to 3 are the last block, 0x003C0FFF, and bytes 4 to 7 are the block
  // length, 0x00000200 = 512.
  const std::vector<uint8_t> answer = {0x00, 0x3C, 0x0F, 0xFF, 0x00, 0x00, 0x02, 0x00};
  // This model copies the fixed answer into the data area of whatever command it gets and returns
  // a default, successful reply. The answer must fit that data area, which is eight bytes here.
  struct AnsweringTarget : sim::ScsiTargetModel {
    std::vector<uint8_t> answer;
    sim::ScsiReply execute(std::span<const uint8_t>, sim::ScsiDirection, std::span<uint8_t> data,
                           uint32_t) override {
      std::copy(answer.begin(), answer.end(), data.begin());
      return {};
    }
  };
  auto target = std::make_shared<AnsweringTarget>();
  target->answer = answer;
  // The model is attached under the path the fixture's handle reaches, so ReadCapacity reads this
  // answer instead of the default pattern.
  drive_.simulated->attach("/dev/sg0", target);

  uint32_t last_block = 0, block_length = 0;
  EXPECT_EQ(ReadCapacity(std_cmd_, table_.data(), kIndex, &last_block, &block_length), 1);
  EXPECT_EQ(last_block, 0x003C0FFFu);
  EXPECT_EQ(block_length, 512u);
  // ReadCapacity sends LUN 0, while ReadCapacityEx sends its own LUN, 3, and target 1.
  EXPECT_EQ(drive_.last_request().request.lun, 0);

  EXPECT_EQ(ReadCapacityEx(std_cmd_, table_.data(), kIndex, 3, &last_block, &block_length), 1);
  EXPECT_EQ(drive_.last_request().request.lun, 3);
  EXPECT_EQ(drive_.last_request().request.target_id, 1);

  // An empty slot of the table fails, and both outputs are cleared.
  EXPECT_EQ(ReadCapacity(std_cmd_, table_.data(), 6, &last_block, &block_length), 0);
  // Slot 6 holds the invalid handle. The trace below shows SendReadCapacity still runs on it and
  // fails, and the outputs are reset from the earlier 0x003C0FFF and 512.
  EXPECT_EQ(last_block, 0u);
  EXPECT_EQ(block_length, 0u);
  // Lines with a leading space are traced by the CSTDCMDControl methods that each helper calls.
  EXPECT_EQ(
      drive_.trace.debug_lines(),
      (std::vector<std::string>{"ReadCapacity()", " SendReadCapacity()", "ReadCapacityEx()",
                                " SendReadCapacity()", "ReadCapacity()", " SendReadCapacity()"}));
}

TEST_F(DiskMethods, ReadInqueryAsksPathAndTargetZero) {
  std::vector<uint8_t> inquiry(128);
  // The 0x80 in byte 4 of the command block matches the 128-byte buffer, and the bytes read are
  // the target's pattern.
  EXPECT_EQ(ReadInquery(std_cmd_, table_.data(), kIndex, inquiry.data()), 1);
  test::expect_request(drive_.last_request(),
                       {{0x12, 0x80, 0, 0, 0x80, 0}, Direction::kIn, 128, 3});
  EXPECT_EQ(inquiry, test::pattern(128));
  EXPECT_EQ(drive_.trace.debug_lines(),
            (std::vector<std::string>{"ReadInquery()", " SendInquiry()"}));
}

TEST_F(DiskMethods, MissingTableFailsWithoutARequest) {
  std::vector<uint8_t> buffer(512);
  uint32_t last_block = 1, block_length = 1;
  // A null table makes both forms return 0 without anything reaching the target; the capacity
  // outputs are not checked here.
  EXPECT_EQ(ReadDisk(std_cmd_, nullptr, kIndex, 0, 512, buffer.data()), 0);
  EXPECT_EQ(ReadCapacity(std_cmd_, nullptr, kIndex, &last_block, &block_length), 0);
  EXPECT_TRUE(drive_.target->sent.empty());
}

// Whatever length a transfer is given, it touches exactly that many bytes of
// the caller's buffer (the sanitizer build catches any stray byte).
TEST_F(DiskMethods, TransfersStayInsideTheCallersBuffer) {
  // The lengths sit one below and one above the 512-byte block and the 64 KiB chunk, plus one
  // length spanning several chunks. make_unique gives a buffer of exactly that length with nothing
  // to spare.
  for (uint32_t length : {1u, 511u, 513u, 65535u, 65537u, 200'000u}) {
    SCOPED_TRACE(length);
    auto buffer = std::make_unique<uint8_t[]>(length);
    uint32_t ticks = 0;
    EXPECT_EQ(ReadDisk(std_cmd_, table_.data(), kIndex, 0, length, buffer.get()), 1);
    // Each chunk restarts the pattern, so the last byte comes from offset (length - 1) % 65536.
    // For 200000 that is 199999 - 3 * 65536 = 3391.
    EXPECT_EQ(buffer[length - 1], test::pattern_byte((length - 1) % 65536));
    // The writes send back the bytes just read, from the same exact-length buffer.
    EXPECT_EQ(WriteDiskSimple(std_cmd_, table_.data(), kIndex, 0, length, buffer.get()), 1);
    EXPECT_EQ(ReadDiskEx(std_cmd_, table_.data(), kIndex, 0, 0, length, buffer.get(), &ticks), 1);
    EXPECT_EQ(WriteDisk(std_cmd_, table_.data(), kIndex, 0, 0, length, buffer.get(), &ticks), 1);
  }
}

}  // namespace
