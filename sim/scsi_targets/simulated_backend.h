#pragma once
// Pass-through requests answered by simulated targets, found by the path the
// handle was opened with. The simulated machine attaches its drives here
// (e.g. "/dev/sg0" and "/dev/sdb" to the same model) and installs the
// backend with set_backend(); tests do the same with their own targets.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/scsi/scsi.h"
#include "sim/core/scsi_target_model.h"

namespace platform::scsi {

class SimulatedBackend final : public Backend {
 public:
  ~SimulatedBackend() override;

  void attach(const std::string& path, std::shared_ptr<sim::ScsiTargetModel> target);
  // Handles opened on the path stay open but fail from now on, like an
  // unplugged drive.
  void detach(const std::string& path);

  Handle open(const std::string& path) override;
  void close(Handle handle) override;
  Result execute(Handle handle, const Request& request) override;

 private:
  std::shared_ptr<sim::ScsiTargetModel> target_of(Handle handle, int& error) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<sim::ScsiTargetModel>> targets_;
  std::map<int, std::string> open_paths_;  // by file descriptor
};

}  // namespace platform::scsi
