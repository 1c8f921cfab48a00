/*
 * Implements the shared backend on a const Topology reading held by shared pointer. The public
 * calls take the one mutex and answer from one of three readings: the existing one (tree walks,
 * known names), a fresh one (actions, and scan starts outside a hold), or the one this thread's
 * hold already took. Open disk and volume handles are kept by file descriptor with their target
 * and any volume lock. They are looked up again in the current reading on each call, so a vanished
 * disk or volume shows as ENODEV. Hub handles are counters mapped to a hub or controller target.
 */
#include "platform/devices/topology_backend.h"

#include <algorithm>
#include <cerrno>

namespace platform::devices {
namespace {

// Result of an eject that nothing vetoed: only the status is set, with no veto kind and an empty
// name.
EjectResult eject_result(uint32_t config_result) {
  return {config_result, kVetoNone, {}};
}

// Maps a removal error to a status: EACCES or EPERM become access denied, any other error a
// general failure.
uint32_t config_result_of(int error) {
  return error == EACCES || error == EPERM ? kCrAccessDenied : kCrFailure;
}

}  // namespace

// Gathers only on first use; later calls return the latest reading without gathering.
const Topology& TopologyBackend::topology() {
  if (!topology_)
    topology_ = std::make_shared<const Topology>(gather());
  return *topology_;
}

const Topology& TopologyBackend::refresh() {
  topology_ = std::make_shared<const Topology>(gather());
  // Storing the new reading in this thread's hold makes the first scan start inside a hold keep
  // its reading, and makes a hold see any later refresh.
  if (const auto held = holds_.find(std::this_thread::get_id()); held != holds_.end())
    held->second.reading = topology_;
  return *topology_;
}

// Null both when this thread holds nothing and when its hold has not read yet, since
// hold_topology() creates the entry with an empty reading.
const Topology* TopologyBackend::held_reading() const {
  const auto held = holds_.find(std::this_thread::get_id());
  return held != holds_.end() ? held->second.reading.get() : nullptr;
}

// Example: after hold_topology(), volume_names() gathers and stores the reading in the hold; a
// following logical_drives() reuses it, so both describe the same moment.
const Topology& TopologyBackend::scan_start() {
  const Topology* held = held_reading();
  return held != nullptr ? *held : refresh();
}

void TopologyBackend::hold_topology() {
  std::lock_guard guard(mutex_);
  // Holds nest per thread: two holds need two releases before scans gather again.
  ++holds_[std::this_thread::get_id()].depth;
}

void TopologyBackend::release_topology() {
  std::lock_guard guard(mutex_);
  const auto held = holds_.find(std::this_thread::get_id());
  // A release without a matching hold finds no entry and does nothing.
  if (held != holds_.end() && --held->second.depth == 0)
    holds_.erase(held);
}

std::vector<InterfaceEntry> TopologyBackend::interface_list(InterfaceClass interface_class,
                                                            size_t limit) {
  std::lock_guard guard(mutex_);
  return scan_start().interface_list(interface_class, limit);
}

DevInst TopologyBackend::parent(DevInst node) {
  std::lock_guard guard(mutex_);
  // Tree walks answer from the last reading without gathering.
  return topology().parent(node);
}

DevInst TopologyBackend::first_child(DevInst node) {
  std::lock_guard guard(mutex_);
  return topology().first_child(node);
}

DevInst TopologyBackend::next_sibling(DevInst node) {
  std::lock_guard guard(mutex_);
  return topology().next_sibling(node);
}

std::vector<std::string> TopologyBackend::hardware_ids(DevInst node) {
  std::lock_guard guard(mutex_);
  return topology().hardware_ids(node);
}

uint32_t TopologyBackend::logical_drives() {
  std::lock_guard guard(mutex_);
  return scan_start().logical_drives();
}

std::vector<std::string> TopologyBackend::volume_names(size_t limit) {
  std::lock_guard guard(mutex_);
  return scan_start().volume_names(limit);
}

std::vector<MountedDevice> TopologyBackend::mounted_devices(size_t limit) {
  std::lock_guard guard(mutex_);
  return scan_start().mounted_devices(limit);
}

// A device is not removed while one of its volumes is mounted or locked
// here: that would pull a file system from under its users.
std::optional<EjectResult> TopologyBackend::veto(const UsbDeviceFacts& device) {
  // A veto already in the device's facts is reported first, under the device's sysfs name.
  if (device.eject_veto != kVetoNone)
    return EjectResult{kCrRemoveVetoed, device.eject_veto, device.sysfs_name};
  // Reads topology_ directly: eject() has just refreshed it and holds the mutex.
  for (const DiskFacts* disk : topology_->disks_below(device)) {
    for (const VolumeFacts& volume : disk->volumes) {
      if (!volume.mount_points.empty())
        return EjectResult{kCrRemoveVetoed, kVetoOutstandingOpen, volume.block_node};
    }
    // A lock taken through one of this backend's handles on the disk also vetoes, naming the
    // disk's block node rather than a volume's.
    for (const auto& [fd, object] : open_) {
      if (object.lock && object.target.disk_place == disk->place)
        return EjectResult{kCrRemoveVetoed, kVetoOutstandingOpen, disk->block_node};
    }
  }
  return std::nullopt;
}

EjectResult TopologyBackend::eject(DevInst node) {
  std::lock_guard guard(mutex_);
  refresh();
  const UsbDeviceFacts* device = topology_->usb_device(node);
  if (!device)
    return eject_result(topology_->has_node(node) ? kCrFailure : kCrNoSuchDevnode);
  if (device->root_hub)
    return eject_result(kCrFailure);
  if (auto vetoed = veto(*device))
    return *vetoed;
  const int error = remove(*device);
  // Gathers again whether or not the removal failed, so later calls see what remains.
  refresh();
  if (error != 0)
    return eject_result(config_result_of(error));
  return eject_result(kCrSuccess);
}

Handle TopologyBackend::open(const std::string& name) {
  std::lock_guard guard(mutex_);
  // The existing reading is tried first; only an unknown name gathers again, and not during a
  // hold, where the name then fails with ENOENT.
  std::optional<OpenTarget> target = topology().resolve(name);
  if (!target && held_reading() == nullptr)
    target = refresh().resolve(name);
  const DiskFacts* disk = target ? topology_->disk(target->disk_place) : nullptr;
  if (!disk) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  // Disk and volume targets alike open the disk's generic node; the partition lives only in the
  // recorded target.
  const Handle handle = platform::scsi::open_device(disk->generic_node);
  if (handle != kInvalidHandle)
    open_[platform::scsi::fd_from_handle(handle)] = OpenObject{*target, nullptr};
  return handle;
}

void TopologyBackend::close(Handle handle) {
  if (handle == kInvalidHandle)
    return;
  {
    std::lock_guard guard(mutex_);
    // Erasing the entry also destroys any volume lock it held; the device itself is closed after
    // the mutex is released.
    open_.erase(platform::scsi::fd_from_handle(handle));
  }
  platform::scsi::close_device(handle);
}

TopologyBackend::OpenObject* TopologyBackend::object(Handle handle) {
  const auto found = open_.find(platform::scsi::fd_from_handle(handle));
  return found == open_.end() ? nullptr : &found->second;
}

TopologyBackend::Opened TopologyBackend::opened(Handle handle, bool volume_only) {
  Opened found;
  found.object = object(handle);
  if (!found.object) {
    found.error = EBADF;
    return found;
  }
  const OpenTarget& target = found.object->target;
  // A disk handle has no partition, so volume-only calls reject it with ENOTTY before any lookup.
  if (volume_only && !target.partition) {
    found.error = ENOTTY;
    return found;
  }
  // Looked up afresh by place and partition on each call, so a partition gone from the reading
  // gives ENODEV while the handle stays open.
  found.disk = topology().disk(target.disk_place);
  found.volume = topology_->volume(target);
  if (!found.disk || (target.partition && !found.volume))
    found.error = ENODEV;
  return found;
}

Result<StorageDeviceNumber> TopologyBackend::device_number(Handle handle) {
  std::lock_guard guard(mutex_);
  const Opened found = opened(handle, false);
  if (found.error != 0)
    return {{}, found.error};
  // Example: a handle on partition 2 of disk 1 gives the disk's type, 1 and 2; a whole-disk handle
  // reports partition 0.
  return {{found.disk->type == StorageType::kCdRom ? kFileDeviceCdRom : kFileDeviceDisk,
           found.disk->number, found.object->target.partition.value_or(0)}};
}

Result<std::vector<DiskExtent>> TopologyBackend::disk_extents(Handle handle) {
  std::lock_guard guard(mutex_);
  const Opened found = opened(handle, false);
  if (found.error != 0)
    return {{}, found.error};
  // Disks have no extents, and neither have CD-ROM volumes.
  if (!found.volume || found.disk->type == StorageType::kCdRom)
    return {{}, ENOTTY};
  return {{{found.disk->number, found.volume->starting_offset, found.volume->length}}};
}

Result<DriveLayout> TopologyBackend::drive_layout(Handle handle) {
  std::lock_guard guard(mutex_);
  const Opened found = opened(handle, false);
  if (found.error != 0)
    return {{}, found.error};
  const DiskFacts& disk = *found.disk;
  DriveLayout layout;
  layout.style = disk.partition_style;
  // The signature is passed on only for MBR disks; other styles report 0.
  layout.mbr_signature = disk.partition_style == PartitionStyle::kMbr ? disk.mbr_signature : 0;
  for (const VolumeFacts& volume : disk.volumes) {
    // Volume entries numbered 0 stand for the whole disk and are left out of the partition list.
    if (volume.partition_number != 0)
      layout.partitions.push_back({volume.partition_number, volume.starting_offset, volume.length});
  }
  return {layout};
}

int TopologyBackend::lock_volume(Handle handle) {
  std::lock_guard guard(mutex_);
  refresh();
  const Opened found = opened(handle, true);
  if (found.error != 0)
    return found.error;
  // A second lock through the same handle is refused rather than replacing the first.
  if (found.object->lock)
    return EBUSY;
  int error = 0;
  found.object->lock = acquire_lock(*found.disk, *found.volume, error);
  return found.object->lock ? 0 : error;
}

int TopologyBackend::unlock_volume(Handle handle) {
  std::lock_guard guard(mutex_);
  OpenObject* opened = object(handle);
  if (!opened)
    return EBADF;
  if (!opened->target.partition)
    return ENOTTY;
  // Needs no fresh reading. ENOLCK also covers a lock that a partition reread could not take back.
  const bool held = opened->lock != nullptr;
  opened->lock.reset();
  return held ? 0 : ENOLCK;
}

int TopologyBackend::dismount_volume(Handle handle) {
  std::lock_guard guard(mutex_);
  refresh();
  const Opened found = opened(handle, true);
  if (found.error != 0)
    return found.error;
  // Refreshed before, so current facts are passed, and after, so later calls see the dismount's
  // effect.
  const int error = dismount(*found.disk, *found.volume);
  refresh();
  return error;
}

int TopologyBackend::update_disk_properties(Handle handle) {
  std::lock_guard guard(mutex_);
  refresh();
  const Opened found = opened(handle, false);
  if (found.error != 0)
    return found.error;
  const int error = reread_releasing_own_locks(*found.disk);
  refresh();
  return error;
}

// The partition table cannot be reread while a partition is open, and our
// own volume locks hold partitions open: they are let go for the reread and
// taken again afterwards. A lock that cannot be taken again shows as "not
// locked" when it is unlocked.
int TopologyBackend::reread_releasing_own_locks(const DiskFacts& disk) {
  // The first attempt keeps every lock; only when it returns EBUSY and this backend holds locks on
  // the disk are they dropped and the reread tried once more.
  int error = reread_partitions(disk);
  std::vector<OpenObject*> released;
  for (auto& [fd, object] : open_) {
    // These pointers stay valid: map elements keep their addresses, and nothing is added to or
    // erased from open_ here.
    if (object.lock && object.target.disk_place == disk.place)
      released.push_back(&object);
  }
  if (error != EBUSY || released.empty())
    return error;
  for (OpenObject* object : released)
    object->lock.reset();
  error = reread_partitions(disk);
  // Relocks against the reread's new facts; a volume whose partition is gone, or whose lock is
  // refused, stays unlocked and its error is dropped.
  const Topology& now = refresh();
  for (OpenObject* object : released) {
    const DiskFacts* again = now.disk(object->target.disk_place);
    const VolumeFacts* volume = now.volume(object->target);
    int lock_error = 0;
    if (again && volume)
      object->lock = acquire_lock(*again, *volume, lock_error);
  }
  return error;
}

Handle TopologyBackend::open_hub(const std::string& name) {
  std::lock_guard guard(mutex_);
  const Topology& machine = scan_start();
  HubTarget target;
  // A hub name wins; only when no hub matches is the name tried as a host controller.
  if (const UsbDeviceFacts* hub = machine.hub_named(name))
    target.hub_place = hub->place;
  else
    target.controller = machine.controller_named(name);
  if (target.hub_place.empty() && target.controller.empty()) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  // Counted up from kFirstHubHandle, far above file descriptors, and not reused after close.
  const intptr_t handle = next_hub_handle_++;
  hubs_open_[handle] = target;
  return reinterpret_cast<Handle>(handle);
}

void TopologyBackend::close_hub(Handle handle) {
  std::lock_guard guard(mutex_);
  hubs_open_.erase(reinterpret_cast<intptr_t>(handle));
}

int TopologyBackend::hub_request(Handle handle, uint32_t code, const std::vector<uint8_t>& input,
                                 std::vector<uint8_t>& answer, uint32_t& returned) {
  std::lock_guard guard(mutex_);
  // Zeroed first so early failures report no bytes.
  returned = 0;
  const auto found = hubs_open_.find(reinterpret_cast<intptr_t>(handle));
  if (found == hubs_open_.end())
    return EBADF;
  const HubTarget& target = found->second;
  const HubAnswer whole = answer_hub_request(topology(), target, code, input);
  // The hooks get the controller's PCI slot by default, replaced by the hub's sysfs name when the
  // target is a hub.
  std::string hub = target.controller;
  for (const UsbDeviceFacts& device : topology_->facts().usb_devices) {
    if (device.place == target.hub_place)
      hub = device.sysfs_name;
  }
  int error = whole.error;
  if (error == 0) {
    // Cut to the caller's buffer: an 18-byte answer into a 10-byte buffer copies and reports 10.
    const size_t size = std::min(answer.size(), whole.bytes.size());
    std::copy_n(whole.bytes.begin(), size, answer.begin());
    returned = static_cast<uint32_t>(size);
    // The port is the first four input bytes read little-endian; shorter input gives port 0.
    const uint32_t port = input.size() >= 4 ? get_le32(input.data()) : 0;
    error = hub_fault(hub, code, port, returned);
  }
  // Told of failures as well as successes, with the final error.
  hub_requested(hub, code, input, error);
  return error;
}

std::vector<UsbEnumKey> TopologyBackend::usb_enum_keys() {
  std::lock_guard guard(mutex_);
  return scan_start().usb_enum_keys();
}

std::vector<DiskLocation> TopologyBackend::disk_locations() {
  std::lock_guard guard(mutex_);
  // Always gathers, even during a hold.
  const MachineFacts& facts = refresh().facts();
  std::vector<DiskLocation> locations;
  for (const DiskFacts& disk : facts.disks) {
    if (disk.type == StorageType::kCdRom)
      continue;
    DiskLocation location;
    location.interface_name = interface_name(disk_device_id(disk), InterfaceClass::kDisk);
    location.generic_node = disk.generic_node;
    location.block_node = disk.block_node;
    const auto usb = std::find_if(facts.usb_devices.begin(), facts.usb_devices.end(),
                                  [&](const UsbDeviceFacts& each) {
                                    // A disk with no USB place matches no device, so port and
                                    // serial are left unset.
                                    return !disk.usb_place.empty() && each.place == disk.usb_place;
                                  });
    if (usb != facts.usb_devices.end()) {
      location.port = usb->sysfs_name;
      location.serial = usb->serial;
    }
    locations.push_back(std::move(location));
  }
  return locations;
}

}  // namespace platform::devices
