/*
 * Builds registry paths from the USB vendor and product ids or from a disk's vendor, product and
 * revision texts. It then deletes those keys with delete_key_recursively, or writes the serial
 * number flag under the usbflags key. All of this happens in HKEY_LOCAL_MACHINE of the current
 * registry.
 */
#include "component/discovery/device_records.h"

#include <cstdio>

#include "component/discovery/discovery_texts.h"
#include "component/discovery/key_deletion.h"
#include "platform/registry/registry.h"

namespace osprey::discovery {
namespace {

namespace reg = platform::registry;

// The platform's 260-byte path buffers.
constexpr std::size_t kMaxRecordPath = 259;

// Masking to 16 bits keeps each %04x at exactly four digits; for example, vendor id 0x12340781
// prints as 0781. The text is cut to fit the 260-byte buffer.
std::string format_ids(const char* format, uint32_t vendor_id, uint32_t product_id) {
  char text[kMaxRecordPath + 1];
  std::snprintf(text, sizeof text, format, vendor_id & 0xFFFFu, product_id & 0xFFFFu);
  return text;
}

// Rejecting a backslash keeps each substituted text inside a single key name.
bool names_one_key(const std::string& text) {
  return text.find('\\') == std::string::npos;
}

}  // namespace

int32_t DeleteDevRegistryRecord(uint32_t vendor_id, uint32_t product_id) {
  return delete_key_recursively(reg::current(), reg::HKEY_LOCAL_MACHINE,
                                format_ids(texts::kUsbDeviceRecord, vendor_id, product_id));
}

int32_t DeleteDevRegistryRecordEx(uint32_t vendor_id, uint32_t product_id,
                                  const std::string& vendor, const std::string& product,
                                  const std::string& revision) {
  DeleteDevRegistryRecord(vendor_id, product_id);
  if (!names_one_key(vendor) || !names_one_key(product) || !names_one_key(revision))
    return 0;
  // A first pass with a null buffer only measures the formatted length, so an overlong path is
  // refused rather than cut.
  const int length = std::snprintf(nullptr, 0, texts::kUsbDiskRecord, vendor.c_str(),
                                   product.c_str(), revision.c_str());
  if (length < 0 || static_cast<std::size_t>(length) > kMaxRecordPath)
    return 0;
  // The extra byte holds the terminator that snprintf writes; pop_back drops it so the string
  // holds exactly the path.
  std::string path(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(path.data(), path.size(), texts::kUsbDiskRecord, vendor.c_str(), product.c_str(),
                revision.c_str());
  path.pop_back();
  return delete_key_recursively(reg::current(), reg::HKEY_LOCAL_MACHINE, path);
}

int32_t SetIgnoredRegistry(uint32_t vendor_id, uint32_t product_id) {
  reg::Registry& registry = reg::current();
  reg::Key key;
  // create_key opens the key when it exists and makes it otherwise.
  if (registry.create_key(reg::HKEY_LOCAL_MACHINE, texts::kUsbFlagsKey,
                          reg::REG_OPTION_NON_VOLATILE, reg::KEY_WRITE, &key) != reg::ERROR_SUCCESS)
    return 0;
  // For example, vendor 0x0781 and product 0x5567 give IgnoreHWSerNum07815567.
  const std::string name = format_ids(texts::kIgnoreSerialValue, vendor_id, product_id);
  return registry.set_value(key, name, reg::Value::binary({1})) == reg::ERROR_SUCCESS ? 1 : 0;
}

}  // namespace osprey::discovery
