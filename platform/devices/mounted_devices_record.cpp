/*
 * Brings the MountedDevices key in line with the backend: it creates or opens the key, writes
 * every value that mounted_devices returns, then deletes the drive-letter and volume values that
 * were not written this time. Any registry call that fails ends the work at once and returns its
 * status, leaving the values already written or deleted as they are.
 */
#include "platform/devices/mounted_devices_record.h"

#include <set>

namespace platform::devices {
namespace {

// Only names with these two prefixes count as the mount manager's, so values with any other name
// are never deleted.
bool mount_manager_value(const std::string& name) {
  return name.starts_with("\\DosDevices\\") || name.starts_with("\\??\\Volume{");
}

}  // namespace

registry::LSTATUS record_mounted_devices(registry::Registry& registry, Backend& devices) {
  registry::Key key;
  registry::LSTATUS status = registry.create_key(registry::HKEY_LOCAL_MACHINE, kMountedDevicesKey,
                                                 0, registry::KEY_ALL_ACCESS, &key);
  if (status != registry::ERROR_SUCCESS)
    return status;
  std::set<std::string> current;
  for (const MountedDevice& value : devices.mounted_devices(SIZE_MAX)) {
    current.insert(value.name);
    status = registry.set_value(key, value.name, registry::Value::binary(value.data));
    if (status != registry::ERROR_SUCCESS)
      return status;
  }
  // Stale values go after the walk, which deleting would upset.
  std::vector<std::string> stale;
  std::string name;
  registry::Value data;
  // Enumeration stops at the first index that does not return ERROR_SUCCESS, which ends the walk
  // once the values run out.
  for (uint32_t index = 0; registry.enum_value(key, index, &name, &data) == registry::ERROR_SUCCESS;
       ++index) {
    if (mount_manager_value(name) && current.count(name) == 0)
      stale.push_back(name);
  }
  for (const std::string& gone : stale) {
    status = registry.delete_value(key, gone);
    if (status != registry::ERROR_SUCCESS)
      return status;
  }
  return registry::ERROR_SUCCESS;
}

}  // namespace platform::devices
