#pragma once
// The registry records the platform keeps of USB devices and USB disks, and
// its serial number setting, kept in the component's registry.

#include <cstdint>
#include <string>

namespace osprey::discovery {

// 1 when the record is gone (deleted or never there), else 0.
int32_t DeleteDevRegistryRecord(uint32_t vendor_id, uint32_t product_id);
// Deletes the device record (its result is not used), then the disk record
// named by the three texts. A text with a backslash, which would reach
// another key, or a path beyond 259 characters gives 0.
int32_t DeleteDevRegistryRecordEx(uint32_t vendor_id, uint32_t product_id,
                                  const std::string& vendor, const std::string& product,
                                  const std::string& revision);
// Sets IgnoreHWSerNum<vid><pid> to the byte 1, making the usbflags key when
// this store lacks it. 1 when the value was written, else 0.
int32_t SetIgnoredRegistry(uint32_t vendor_id, uint32_t product_id);

}  // namespace osprey::discovery
