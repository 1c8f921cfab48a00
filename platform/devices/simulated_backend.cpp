/*
 * Holds a simulated machine's facts and the OS major version given at construction, which defaults
 * to 10. on_ejected replaces the eject handler under mutex_. As these calls stand, every list
 * query returns an empty list, every tree query returns kNoDevInst and logical_drives returns no
 * drives. open sets errno to ENOENT and returns kInvalidHandle. Each handle request reports EBADF,
 * and close passes the handle on to platform::scsi::close_device.
 */
#include "platform/devices/simulated_backend.h"

#include <cerrno>

namespace platform::devices {

SimulatedBackend::SimulatedBackend(MachineFacts facts, uint32_t os_major_version)
    : facts_(std::move(facts)), os_major_version_(os_major_version) {}

void SimulatedBackend::on_ejected(std::function<void(const std::string& place)> handler) {
  std::lock_guard lock(mutex_);
  ejected_ = std::move(handler);
}

// Skeleton: the lists and requests follow.
std::vector<InterfaceEntry> SimulatedBackend::interface_list(InterfaceClass, size_t) {
  return {};
}
DevInst SimulatedBackend::parent(DevInst) {
  return kNoDevInst;
}
DevInst SimulatedBackend::first_child(DevInst) {
  return kNoDevInst;
}
DevInst SimulatedBackend::next_sibling(DevInst) {
  return kNoDevInst;
}
std::vector<std::string> SimulatedBackend::hardware_ids(DevInst) {
  return {};
}
EjectResult SimulatedBackend::eject(DevInst) {
  // Reports kCrNoSuchDevnode with no veto.
  return {kCrNoSuchDevnode, kVetoNone, {}};
}
uint32_t SimulatedBackend::logical_drives() {
  return 0;
}
std::vector<std::string> SimulatedBackend::volume_names(size_t) {
  return {};
}
std::vector<MountedDevice> SimulatedBackend::mounted_devices(size_t) {
  return {};
}
Handle SimulatedBackend::open(const std::string&) {
  errno = ENOENT;
  return kInvalidHandle;
}
void SimulatedBackend::close(Handle handle) {
  platform::scsi::close_device(handle);
}
Result<StorageDeviceNumber> SimulatedBackend::device_number(Handle) {
  return {{}, EBADF};
}
Result<std::vector<DiskExtent>> SimulatedBackend::disk_extents(Handle) {
  return {{}, EBADF};
}
Result<DriveLayout> SimulatedBackend::drive_layout(Handle) {
  return {{}, EBADF};
}
int SimulatedBackend::lock_volume(Handle) {
  return EBADF;
}
int SimulatedBackend::unlock_volume(Handle) {
  return EBADF;
}
int SimulatedBackend::dismount_volume(Handle) {
  return EBADF;
}
int SimulatedBackend::update_disk_properties(Handle) {
  return EBADF;
}
// Returns the constructor's value unchanged.
uint32_t SimulatedBackend::os_major_version() {
  return os_major_version_;
}

}  // namespace platform::devices
