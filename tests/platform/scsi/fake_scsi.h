#pragma once
// A simulated drive that records every command and answers from a script,
// reached through the simulated pass-through backend; every request the
// platform layer sees is recorded too, with the fields a target never sees.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/scsi/scsi.h"
#include "platform/trace/trace.h"
#include "sim/core/scsi_target_model.h"
#include "sim/scsi_targets/simulated_backend.h"

namespace test {

struct SentCommand {
  std::vector<uint8_t> cdb;
  sim::ScsiDirection direction;
  std::vector<uint8_t> data;  // as the target received it
  uint32_t timeout_seconds;
};

// The byte a recording target returns at offset i of a data-in command.
inline uint8_t pattern_byte(size_t i) {
  return static_cast<uint8_t>(i * 7 + 3);
}

class RecordingTarget final : public sim::ScsiTargetModel {
 public:
  sim::ScsiReply execute(std::span<const uint8_t> cdb, sim::ScsiDirection direction,
                         std::span<uint8_t> data, uint32_t timeout_seconds) override;

  std::vector<SentCommand> sent;
  std::deque<sim::ScsiReply> replies;  // next answers; then GOOD with all data
  std::function<void(const SentCommand&, std::span<uint8_t>)> on_command;
  // Runs once a good data-in answer holds the pattern, and may replace it.
  std::function<void(const SentCommand&, std::span<uint8_t>)> answer;
};

struct RecordedRequest {
  platform::scsi::Request request;  // `data` is not kept
  size_t data_length = 0;
};

class RecordingBackend final : public platform::scsi::Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<platform::scsi::Backend> inner)
      : inner_(std::move(inner)) {}
  platform::scsi::Handle open(const std::string& path) override { return inner_->open(path); }
  void close(platform::scsi::Handle handle) override { inner_->close(handle); }
  platform::scsi::Result execute(platform::scsi::Handle handle,
                                 const platform::scsi::Request& request) override;

  std::vector<RecordedRequest> requests;

 private:
  std::shared_ptr<platform::scsi::Backend> inner_;
};

// A drive at /dev/sg0, a virtual clock and a trace capture.
class SimulatedDrive {
 public:
  SimulatedDrive();
  ~SimulatedDrive();

  platform::scsi::Handle handle() const { return handle_; }
  const RecordedRequest& last_request() const { return backend->requests.back(); }
  const SentCommand& last_command() const { return target->sent.back(); }

  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
  std::shared_ptr<platform::scsi::SimulatedBackend> simulated =
      std::make_shared<platform::scsi::SimulatedBackend>();
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(simulated);
  platform::clock::VirtualClock clock;
  platform::trace::Capture trace;

 private:
  platform::scsi::ScopedBackend scoped_backend_{backend};
  platform::clock::ScopedClock scoped_clock_{clock};
  platform::scsi::Handle handle_ = platform::scsi::kInvalidHandle;
};

sim::ScsiReply reply_with(sim::ScsiHostResult host, uint8_t status);

}  // namespace test
