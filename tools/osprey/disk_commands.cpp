/*
 * Implements the inquiry, capacity and read commands. Each one opens a DeviceSession for the
 * device and passes the session's handle table and index to component methods. A result other than
 * 1 becomes a message built by last_outcome and a failed exit. Inquiry and capacity print text or
 * a single JSON object. Read copies a range of blocks to an output file chunk by chunk and commits
 * the file only after every chunk has been written.
 */
#include "tools/osprey/disk_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/files/output_file.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/number_argument.h"
#include "tools/osprey/progress_display.h"

namespace osprey::tool {
namespace {

constexpr size_t kInquiryLength = 128;
// Reads are addressed in blocks of this size, so BYTES must divide evenly by it.
constexpr DWORD kBlockSize = 512;
// The most one command carries; reading chunk by chunk reports each failure.
constexpr DWORD kChunk = 65536;

// INQUIRY text fields, trailing blanks dropped, unprintable bytes as '.'.
std::string inquiry_text(const BYTE* inquiry, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i)
    text += std::isprint(inquiry[i]) != 0 ? static_cast<char>(inquiry[i]) : '.';
  // If the field is all blanks, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
  // whole text is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

int run_inquiry(const std::string& device, bool json) {
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  // The buffer is zero-filled, so bytes the device does not return are read as zeros.
  std::array<BYTE, kInquiryLength> inquiry{};
  const int32_t result =
      session->ctrl().ReadInquery(session->handles(), session->index(), inquiry.data());
  if (result != 1) {
    std::fprintf(stderr, "osprey: %s does not answer INQUIRY: %s\n", device.c_str(),
                 last_outcome(session->ctrl(), "ReadInquery", result).text.c_str());
    return kExitFailed;
  }
  // The fields sit at the standard INQUIRY offsets: vendor 8..15, product 16..31 and revision
  // 32..35. Bytes 36..39 are shown as own_mark.
  const std::string vendor = inquiry_text(inquiry.data(), 8, 16);
  const std::string product = inquiry_text(inquiry.data(), 16, 32);
  const std::string revision = inquiry_text(inquiry.data(), 32, 36);
  const std::string own_mark = inquiry_text(inquiry.data(), 36, 40);
  if (json) {
    print_json({{"device", device},
                {"vendor", vendor},
                {"product", product},
                {"revision", revision},
                {"own_mark", own_mark},
                {"inquiry", hex_text(inquiry.data(), inquiry.size())}});
    return kExitOk;
  }
  std::printf("Vendor:   %s\n", vendor.c_str());
  std::printf("Product:  %s\n", product.c_str());
  std::printf("Revision: %s\n", revision.c_str());
  std::printf("Own: %s\n", own_mark.c_str());
  return kExitOk;
}

int run_capacity(const std::string& device, bool json) {
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  DWORD last_block = 0;
  DWORD block_length = 0;
  const int32_t result = session->ctrl().ReadCapacity(session->handles(), session->index(),
                                                      &last_block, &block_length);
  if (result != 1) {
    std::fprintf(stderr, "osprey: %s does not answer READ CAPACITY: %s\n", device.c_str(),
                 last_outcome(session->ctrl(), "ReadCapacity", result).text.c_str());
    return kExitFailed;
  }
  // Blocks run from 0 to last_block, so the count is last_block + 1. Widening to 64 bits first
  // stops a last_block of 0xFFFFFFFF from wrapping to 0. For example, last_block 1023 with length
  // 512 gives 524288 bytes.
  const uint64_t size = (uint64_t{last_block} + 1) * block_length;
  if (json) {
    print_json({{"device", device},
                {"last_block", last_block},
                {"block_length", block_length},
                {"bytes", size}});
    return kExitOk;
  }
  std::printf("Last block:   %" PRIu32 " (0x%08" PRIX32 ")\n", last_block, last_block);
  std::printf("Block length: %" PRIu32 "\n", block_length);
  std::printf("Size:         %" PRIu64 " bytes (%.1f MiB)\n", size,
              static_cast<double>(size) / (1024.0 * 1024.0));
  return kExitOk;
}

int run_read(const std::string& device, const std::vector<std::string>& arguments,
             const std::optional<std::string>& out) {
  // Both numbers are parsed only when there are exactly two arguments. Any other count leaves them
  // nullopt, which leads to the usage message.
  const std::optional<DWORD> lba =
      arguments.size() == 2 ? parse_number(arguments[0]) : std::nullopt;
  const std::optional<DWORD> bytes =
      arguments.size() == 2 ? parse_number(arguments[1]) : std::nullopt;
  if (!lba || !bytes || !out) {
    std::fprintf(stderr, "osprey: usage: osprey read DEVICE LBA BYTES --out FILE\n");
    return kExitUsage;
  }
  if (*bytes % kBlockSize != 0) {
    std::fprintf(stderr, "osprey: BYTES must be a multiple of %" PRIu32 "\n", kBlockSize);
    return kExitUsage;
  }
  // The last block read is lba + blocks - 1, and it must fit in 32 bits. For example, lba
  // 0xFFFFFFFF with 512 bytes sums to 0x100000000 and is allowed; with 1024 bytes the read is
  // refused.
  if (uint64_t{*lba} + *bytes / kBlockSize > uint64_t{UINT32_MAX} + 1) {
    std::fprintf(stderr, "osprey: the read goes past block 0xFFFFFFFF\n");
    return kExitUsage;
  }
  // All arguments are checked before the device is opened, so a usage error never touches the
  // drive.
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  std::string error;
  const std::unique_ptr<platform::files::OutputFile> file =
      platform::files::OutputFile::open(*out, error);
  if (!file) {
    std::fprintf(stderr, "osprey: cannot write %s\n", error.c_str());
    return kExitFailed;
  }
  // One buffer is reused for every chunk; no chunk is larger than kChunk.
  std::vector<BYTE> buffer(kChunk);
  // Shown on a terminal only, as it always was: scripts read files of any size.
  const ProgressDisplay::Style style = ProgressDisplay::style_for_stderr(false);
  ProgressDisplay progress(
      style == ProgressDisplay::Style::kTerminal ? style : ProgressDisplay::Style::kSilent);
  // Progress is counted in KiB, so a read shorter than 1024 bytes shows a total of 0.
  progress.start("read", "KiB", *bytes / 1024);
  for (DWORD done = 0; done < *bytes;) {
    // The last chunk is whatever remains, and because BYTES is a multiple of 512 it is always a
    // whole number of blocks. For example, 200704 bytes are read as 65536, 65536, 65536 and then
    // 4096.
    const DWORD chunk = std::min(kChunk, *bytes - done);
    // done is always a multiple of kBlockSize here, so the division is exact. The lba check above
    // keeps block from passing 0xFFFFFFFF.
    const DWORD block = *lba + done / kBlockSize;
    const int32_t result =
        session->ctrl().ReadDisk(session->handles(), session->index(), block, chunk, buffer.data());
    if (result != 1) {
      // On every exit path the progress display is finished before anything else is printed.
      progress.finish();
      std::fprintf(stderr, "osprey: reading %" PRIu32 " bytes at block %" PRIu32 " failed: %s\n",
                   chunk, block, last_outcome(session->ctrl(), "ReadDisk", result).text.c_str());
      return kExitFailed;
    }
    if (!file->write(buffer.data(), chunk, error)) {
      progress.finish();
      std::fprintf(stderr, "osprey: cannot write %s\n", error.c_str());
      return kExitFailed;
    }
    done += chunk;
    progress.update(done / 1024);
  }
  progress.finish();
  // Commit runs only after every chunk has been written; each early return above skips it.
  if (!file->commit(error)) {
    std::fprintf(stderr, "osprey: cannot write %s\n", error.c_str());
    return kExitFailed;
  }
  // With the data on standard output the summary goes to standard error.
  std::fprintf(file->is_standard_output() ? stderr : stdout,
               "Read %" PRIu32 " bytes from block %" PRIu32 " into %s\n", *bytes, *lba,
               file->is_standard_output() ? "standard output" : out->c_str());
  return kExitOk;
}

}  // namespace osprey::tool
