/*
 * Front of the pass-through layer: keeps the backend slot, SG_IO by default, forwards each call to
 * the backend in force, and exports a C hook through which this copy's installed backend is handed
 * out.
 */
#include "platform/scsi/scsi.h"

#include <cerrno>

#include "platform/backend_slot.h"
#include "platform/scsi/linux_backend.h"

// See backend_slot.h; exported only from programs that publish their slots.
extern "C" void qrt_scsi_installed_backend(std::shared_ptr<platform::scsi::Backend>* installed);

namespace platform::scsi {
namespace {

BackendSlot<Backend>& slot() {
  static BackendSlot<Backend> slot(std::make_shared<LinuxBackend>(), "qrt_scsi_installed_backend",
                                   &qrt_scsi_installed_backend);
  return slot;
}

// A Result with request_ok false and only last_error set.
Result refused(int error) {
  Result result;
  result.last_error = error;
  return result;
}

}  // namespace

std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> backend) {
  return slot().exchange(std::move(backend));
}

bool program_publishes_backends() {
  return slot().program_publishes();
}

Handle open_device(const std::string& path) {
  return slot().current()->open(path);
}

void close_device(Handle handle) {
  slot().current()->close(handle);
}

Result execute(Handle handle, const Request& request) {
  // A command block of 0 or 17 bytes, or 65,537 data bytes, fails with EINVAL before any backend
  // sees it.
  if (request.cdb_length == 0 || request.cdb_length > kMaxCdbLength ||
      request.data.size() > kMaxDataLength)
    return refused(EINVAL);
  return slot().current()->execute(handle, request);
}

}  // namespace platform::scsi

void qrt_scsi_installed_backend(std::shared_ptr<platform::scsi::Backend>* installed) {
  *installed = platform::scsi::slot().installed();
}
