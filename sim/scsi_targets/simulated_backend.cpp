/*
 * Routes SCSI pass-through requests to simulated target models by device path. open() hands out a
 * real descriptor on /dev/null and records the path it was opened with. execute() looks the model
 * up by that path on every request, so detaching a path makes existing handles fail with ENODEV,
 * while handles not opened here fail with EBADF. Model replies are converted to an SgCompletion
 * and passed through interpret(), as real SG_IO results are. The lock covers only the map lookups,
 * not the model's work.
 */
#include "sim/scsi_targets/simulated_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/scsi/sg_io_outcome.h"

namespace platform::scsi {
namespace {

sim::ScsiDirection model_direction(const Request& request) {
  // An empty buffer means no data phase, whatever direction the request declares.
  if (request.data.empty())
    return sim::ScsiDirection::kNone;
  switch (request.direction) {
    case Direction::kOut:
      return sim::ScsiDirection::kToDevice;
    case Direction::kIn:
      return sim::ScsiDirection::kFromDevice;
    case Direction::kNone:
      break;
  }
  return sim::ScsiDirection::kNone;
}

// What the SG_IO header would have said after the model's answer, so the
// simulated path goes through the same interpretation as the real one.
SgCompletion completion_of(const sim::ScsiReply& reply) {
  SgCompletion completion;
  completion.status = reply.status;
  completion.sense = reply.sense;
  // A good host result still flags driver sense when the model supplied sense data. kNoStatus
  // marks the status byte as never written, so interpret() does not trust it.
  switch (reply.host) {
    case sim::ScsiHostResult::kOk:
      if (!reply.sense.empty())
        completion.driver_status = kDriverSense;
      break;
    case sim::ScsiHostResult::kTimedOut:
      completion.host_status = kHostTimeOut;
      break;
    case sim::ScsiHostResult::kAborted:
      completion.host_status = kHostAbort;
      break;
    case sim::ScsiHostResult::kNoStatus:
      completion.status_written = false;
      break;
  }
  return completion;
}

}  // namespace

// No lock is taken, since nothing else may use the backend during destruction.
SimulatedBackend::~SimulatedBackend() {
  for (const auto& [fd, path] : open_paths_)
    ::close(fd);
}

void SimulatedBackend::attach(const std::string& path,
                              std::shared_ptr<sim::ScsiTargetModel> target) {
  std::lock_guard lock(mutex_);
  targets_[path] = std::move(target);
}

void SimulatedBackend::detach(const std::string& path) {
  std::lock_guard lock(mutex_);
  targets_.erase(path);
}

Handle SimulatedBackend::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (targets_.find(path) == targets_.end()) {
    // Unknown paths set ENOENT. If ::open fails, errno is left as that call set it.
    errno = ENOENT;
    return kInvalidHandle;
  }
  // A real descriptor keeps handles unique in the process and lets a
  // simulated handle be closed like any other.
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return kInvalidHandle;
  open_paths_[fd] = path;
  return handle_from_fd(fd);
}

void SimulatedBackend::close(Handle handle) {
  std::lock_guard lock(mutex_);
  const auto found = open_paths_.find(fd_from_handle(handle));
  // A handle not opened here is ignored.
  if (found == open_paths_.end())
    return;
  ::close(found->first);
  open_paths_.erase(found);
}

std::shared_ptr<sim::ScsiTargetModel> SimulatedBackend::target_of(Handle handle, int& error) const {
  std::lock_guard lock(mutex_);
  const auto path = open_paths_.find(fd_from_handle(handle));
  if (path == open_paths_.end()) {
    error = EBADF;
    return nullptr;
  }
  const auto target = targets_.find(path->second);
  if (target == targets_.end()) {
    // The handle is still open but its path was detached: the unplugged-drive case.
    error = ENODEV;
    return nullptr;
  }
  return target->second;
}

Result SimulatedBackend::execute(Handle handle, const Request& request) {
  int error = 0;
  // The returned shared_ptr keeps the model alive even if it is detached while it runs, and the
  // lock is already released before the model executes.
  const auto target = target_of(handle, error);
  if (!target) {
    SgCompletion failed;
    failed.ioctl_errno = error;
    return interpret(failed, request.status_preset);
  }
  const sim::ScsiReply reply =
      target->execute(std::span<const uint8_t>(request.cdb.data(), request.cdb_length),
                      model_direction(request), request.data, request.timeout_seconds);
  return interpret(completion_of(reply), request.status_preset);
}

}  // namespace platform::scsi
