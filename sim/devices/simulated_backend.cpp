/*
 * Implements TopologyBackend over an in-memory MachineFacts. gather hands out a copy, while
 * dismount, remove and reread_partitions edit or count against the backend's own copy under one
 * mutex. Volume locks are disk-place/partition keys in a set shared with every SimulatedLock.
 * Tests steer the machine through change, set_hub_faults and on_removed, and read back rereads and
 * the recorded descriptor requests.
 */
#include "sim/devices/simulated_backend.h"

#include <algorithm>
#include <cerrno>

namespace platform::devices {
namespace {

class SimulatedLock final : public VolumeLock {
 public:
  SimulatedLock(std::shared_ptr<std::set<std::pair<std::string, uint32_t>>> locked,
                std::pair<std::string, uint32_t> key)
      : locked_(std::move(locked)), key_(std::move(key)) {}
  // Dropping the key lets the same volume be locked again.
  ~SimulatedLock() override { locked_->erase(key_); }

 private:
  std::shared_ptr<std::set<std::pair<std::string, uint32_t>>> locked_;
  std::pair<std::string, uint32_t> key_;
};

bool within(const std::string& place, const std::string& device_place) {
  // Matches the place itself or anything below it: "1-2" covers "1-2/3" but not "1-20".
  return place == device_place || place.starts_with(device_place + "/");
}

}  // namespace

SimulatedBackend::SimulatedBackend(MachineFacts facts, uint32_t os_major_version)
    : facts_(std::move(facts)), os_major_version_(os_major_version) {}

void SimulatedBackend::on_removed(std::function<void(const std::string& place)> handler) {
  std::lock_guard guard(mutex_);
  removed_ = std::move(handler);
}

int SimulatedBackend::rereads(const std::string& disk_place) {
  std::lock_guard guard(mutex_);
  // operator[] inserts a zero count for a disk never reread, so an unknown place returns 0.
  return rereads_[disk_place];
}

void SimulatedBackend::change(const std::function<void(MachineFacts&)>& edit) {
  std::lock_guard guard(mutex_);
  edit(facts_);
}

void SimulatedBackend::set_hub_faults(HubFaults faults) {
  std::lock_guard guard(mutex_);
  hub_faults_ = std::move(faults);
}

int SimulatedBackend::hub_fault(const std::string& hub, uint32_t code, uint32_t port,
                                uint32_t& returned) {
  HubFaults faults;
  {
    std::lock_guard guard(mutex_);
    faults = hub_faults_;
  }
  // The callback is copied under the lock and run outside it, so it may call change. With no
  // callback set, every request gets 0.
  return faults ? faults(hub, code, port, returned) : 0;
}

std::vector<SimulatedBackend::DescriptorRequest> SimulatedBackend::descriptor_requests() {
  std::lock_guard guard(mutex_);
  return descriptor_requests_;
}

void SimulatedBackend::hub_requested(const std::string& hub, uint32_t code,
                                     const std::vector<uint8_t>& input, int error) {
  // Only descriptor requests with a full header are recorded; other hub codes and short inputs are
  // ignored.
  if (code != kHubDescriptorFromConnection || input.size() < kDescriptorRequestHeader)
    return;
  DescriptorRequest request;
  request.hub = hub;
  request.port = get_le32(input.data());
  // wValue's high byte is the descriptor type and its low byte the index: 0x0302 gives type 3,
  // index 2.
  const uint16_t value = get_le16(input.data() + kSetupValueOffset);
  request.type = static_cast<uint8_t>(value >> 8);
  request.index = static_cast<uint8_t>(value);
  request.language = get_le16(input.data() + kSetupIndexOffset);
  request.length = get_le16(input.data() + kSetupLengthOffset);
  request.error = error;
  std::lock_guard guard(mutex_);
  descriptor_requests_.push_back(request);
}

MachineFacts SimulatedBackend::gather() {
  std::lock_guard guard(mutex_);
  return facts_;
}

std::unique_ptr<VolumeLock> SimulatedBackend::acquire_lock(const DiskFacts& disk,
                                                           const VolumeFacts& volume, int& error) {
  std::lock_guard guard(mutex_);
  const VolumeKey key{disk.place, volume.partition_number};
  // A volume with any mount point, or one already locked, fails with EBUSY and yields no lock.
  if (!volume.mount_points.empty() || locked_->count(key) != 0) {
    error = EBUSY;
    return nullptr;
  }
  locked_->insert(key);
  return std::make_unique<SimulatedLock>(locked_, key);
}

int SimulatedBackend::dismount(const DiskFacts& disk, const VolumeFacts& volume) {
  std::lock_guard guard(mutex_);
  for (DiskFacts& own : facts_.disks) {
    for (VolumeFacts& own_volume : own.volumes) {
      // Matches by place and partition number, because the caller holds a copy from gather, not
      // these objects.
      if (own.place == disk.place && own_volume.partition_number == volume.partition_number)
        own_volume.mount_points.clear();
    }
  }
  return 0;
}

int SimulatedBackend::reread_partitions(const DiskFacts& disk) {
  std::lock_guard guard(mutex_);
  ++rereads_[disk.place];
  return 0;
}

int SimulatedBackend::remove(const UsbDeviceFacts& device) {
  std::function<void(const std::string&)> removed;
  const std::string place = device.place;
  {
    std::lock_guard guard(mutex_);
    std::erase_if(facts_.usb_devices,
                  [&](const UsbDeviceFacts& each) { return within(each.place, place); });
    // Removes the device, every device below it, and every disk whose USB place lies within it.
    std::erase_if(facts_.disks,
                  [&](const DiskFacts& each) { return within(each.usb_place, place); });
    removed = removed_;
  }
  // The handler runs after the lock is released, so it may call change.
  if (removed)
    removed(place);
  return 0;
}

}  // namespace platform::devices
