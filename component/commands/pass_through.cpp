#include "component/commands/pass_through.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "component/commands/command_constants.h"
#include "component/commands/failed_request.h"

namespace osprey::commands {

Result send_command(Handle handle, const Command& command, const uint8_t* source,
                    uint8_t* destination) {
  const bool sends = command.direction == Direction::kOut || source != nullptr;
  if (command.length > platform::scsi::kMaxDataLength ||
      (command.length != 0 && sends && source == nullptr)) {
    Result refused;
    refused.last_error = EINVAL;
    note_request(command.block, refused);
    return refused;
  }

  // One data area per thread, reused: a fresh 64 KiB block per command
  // costs more than the command's own copy. Zeroed up to the length, so a
  // short answer leaves zeros, never an earlier command's bytes.
  thread_local std::vector<uint8_t> data_area(platform::scsi::kMaxDataLength);
  const std::span<uint8_t> area(data_area.data(), command.length);
  if (source != nullptr)
    std::memcpy(area.data(), source, command.length);
  else
    std::fill(area.begin(), area.end(), 0);

  platform::scsi::Request request;
  request.cdb = command.block.bytes;
  request.cdb_length = command.block.length;
  request.direction = command.direction;
  request.path_id = command.path_id;
  request.target_id = command.target_id;
  request.lun = command.lun;
  request.timeout_seconds = command.timeout_seconds;
  request.status_preset = command.preset ? kStatusPreset : 0;
  request.data = area;

  const Result result = platform::scsi::execute(handle, request);
  note_request(command.block, result);
  if (result.succeeded() && destination != nullptr && command.length != 0)
    std::memcpy(destination, area.data(), command.length);
  if (command.secret)
    std::fill(area.begin(), area.end(), 0);
  return result;
}

}  // namespace osprey::commands
