#include "platform/scsi/scsi.h"

#include <dlfcn.h>

#include <cerrno>
#include <mutex>

#include "platform/scsi/linux_backend.h"

// The program's installed backend, null when it has none. Exported from
// programs that publish their backend (see scsi.h); hidden everywhere else.
extern "C" void qrt_scsi_installed_backend(std::shared_ptr<platform::scsi::Backend>* backend);

namespace platform::scsi {
namespace {

std::mutex& backend_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Backend>& installed() {
  static std::shared_ptr<Backend> backend;
  return backend;
}

// Swaps in `backend` (null: SG_IO) and hands back the one it replaced.
std::shared_ptr<Backend> exchange(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(backend_mutex());
  installed().swap(backend);
  return backend;
}

using InstalledBackendFn = void (*)(std::shared_ptr<Backend>*);

// The program's copy of this layer when it is published and is not this one.
InstalledBackendFn program_layer() {
  static const InstalledBackendFn found = [] {
    auto function =
        reinterpret_cast<InstalledBackendFn>(dlsym(RTLD_DEFAULT, "qrt_scsi_installed_backend"));
    return function == &qrt_scsi_installed_backend ? nullptr : function;
  }();
  return found;
}

// Held for the length of a call, so a backend replaced meanwhile stays alive.
std::shared_ptr<Backend> acquire() {
  static const std::shared_ptr<Backend> linux_backend = std::make_shared<LinuxBackend>();
  std::shared_ptr<Backend> backend;
  qrt_scsi_installed_backend(&backend);
  if (!backend) {
    if (const InstalledBackendFn program = program_layer())
      program(&backend);
  }
  return backend ? backend : linux_backend;
}

Result refused(int error) {
  Result result;
  result.last_error = error;
  return result;
}

}  // namespace

void set_backend(std::shared_ptr<Backend> backend) {
  exchange(std::move(backend));
}

ScopedBackend::ScopedBackend(std::shared_ptr<Backend> backend)
    : previous_(exchange(std::move(backend))) {}

ScopedBackend::~ScopedBackend() {
  exchange(std::move(previous_));
}

Handle open_device(const std::string& path) {
  return acquire()->open(path);
}

void close_device(Handle handle) {
  acquire()->close(handle);
}

Result execute(Handle handle, const Request& request) {
  if (request.cdb_length == 0 || request.cdb_length > kMaxCdbLength ||
      request.data.size() > kMaxDataLength)
    return refused(EINVAL);
  return acquire()->execute(handle, request);
}

}  // namespace platform::scsi

void qrt_scsi_installed_backend(std::shared_ptr<platform::scsi::Backend>* backend) {
  std::lock_guard lock(platform::scsi::backend_mutex());
  *backend = platform::scsi::installed();
}
