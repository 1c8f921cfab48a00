/*
 * Holds the device backend slot, whose own backend is a LinuxBackend, and exports the lookup a
 * library's copy uses to reach this program's installed backend.
 */
#include "platform/devices/devices.h"

#include "platform/backend_slot.h"
#include "platform/devices/linux_backend.h"

// See backend_slot.h; exported only from programs that publish their slots.
extern "C" void qrt_devices_installed_backend(
    std::shared_ptr<platform::devices::Backend>* installed);

namespace platform::devices {
namespace {

BackendSlot<Backend>& slot() {
  static BackendSlot<Backend> slot(std::make_shared<LinuxBackend>(),
                                   "qrt_devices_installed_backend", &qrt_devices_installed_backend);
  return slot;
}

}  // namespace

std::shared_ptr<Backend> current() {
  return slot().current();
}

// Passing null goes back to the LinuxBackend; the replaced backend is returned.
std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> backend) {
  return slot().exchange(std::move(backend));
}

}  // namespace platform::devices

// Gives only what is installed, never the LinuxBackend, so a library falls back to its own when
// nothing is installed here.
void qrt_devices_installed_backend(std::shared_ptr<platform::devices::Backend>* installed) {
  *installed = platform::devices::slot().installed();
}
