/*
 * Builds the platform-shaped identifiers for storage, USB devices and hubs from INQUIRY fields,
 * USB ids and sysfs names. Device ids and interface names are lower case, with unusable characters
 * turned into "_". Hardware ids keep upper-case prefixes and pad INQUIRY fields to fixed widths.
 * One rule marks a byte unusable everywhere: a control character, a space, 0x7F and above, or a
 * separator.
 */
#include "platform/devices/device_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/devices/stable_hash.h"

namespace platform::devices {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // The unsigned char cast keeps tolower defined for bytes above 0x7F.
  for (char& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool separator(char c) {
  return c == '#' || c == '&' || c == '\\' || c == '/' || c == ',';
}

// One INQUIRY field as the platform puts it into names: trailing blanks
// dropped, anything that is not printable or would split the name as "_".
std::string field_text(std::string_view field) {
  const size_t end = field.find_last_not_of(' ');
  // Only trailing blanks go, so "  QRT  " becomes "__qrt"; an all-blank field becomes empty.
  field = end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
  std::string result;
  for (char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    result += byte <= 0x20 || byte >= 0x7F || separator(c) ? '_' : c;
  }
  return lower(result);
}

// A field padded with "_" to its INQUIRY width, as hardware identifiers carry it.
std::string padded_field(std::string_view field, size_t width) {
  std::string result(field.substr(0, std::min(field.size(), width)));
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || separator(c))
      c = '_';
  }
  // Truncates to width first, then pads: "QRT" at width 8 gives "QRT_____", and case is kept.
  result.resize(width, '_');
  return result;
}

std::string hex4(uint16_t value) {
  char text[8];
  // Gives lower-case hex with at least four digits.
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

std::string_view interface_class_guid(InterfaceClass interface_class) {
  switch (interface_class) {
    case InterfaceClass::kDisk:
      return "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    case InterfaceClass::kUsbDevice:
      return "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    case InterfaceClass::kVolume:
      return "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
    case InterfaceClass::kHub:
      return "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
    case InterfaceClass::kHostController:
      return "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
  }
  // Reached only for a value outside the enumeration, which gives an empty view.
  return {};
}

bool serial_usable(std::string_view serial) {
  if (serial.empty())
    return false;
  for (char c : serial) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || separator(c))
      return false;
  }
  return true;
}

std::string device_instance(std::string_view serial, std::string_view place) {
  // A usable serial is only lower-cased. Otherwise the instance depends on the sysfs path alone,
  // so the same place gives the same name.
  if (serial_usable(serial))
    return lower(serial);
  char text[24];
  std::snprintf(text, sizeof text, "7&%08x&0", stable_hash(place));
  return text;
}

std::string storage_device_id(StorageBus bus, StorageType type, const StorageIdentity& identity,
                              std::string_view instance, unsigned lun) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict, GCC
  // bug 105329) about "literal" + std::string temporaries.
  std::string id = bus == StorageBus::kUsbStorage ? "usbstor#" : "scsi#";
  id += type == StorageType::kDisk ? "disk" : "cdrom";
  id += "&ven_";
  id += field_text(identity.vendor);
  id += "&prod_";
  id += field_text(identity.product);
  id += "&rev_";
  id += field_text(identity.revision);
  id += '#';
  id += lower(instance);
  id += '&';
  // The LUN is written in decimal, so LUN 1 ends the id in "&1".
  id += std::to_string(lun);
  return id;
}

std::string usb_device_id(uint16_t vendor_id, uint16_t product_id, std::string_view instance) {
  return "usb#vid_" + hex4(vendor_id) + "&pid_" + hex4(product_id) + "#" + lower(instance);
}

std::string root_hub_id(int bus, bool usb3) {
  return std::string("usb#") + (usb3 ? "root_hub30" : "root_hub20") + "#usb" + std::to_string(bus);
}

std::string external_hub_id(uint16_t vendor_id, uint16_t product_id, std::string_view sysfs_name) {
  // Has the same form as a device id, with the sysfs name as the instance.
  return usb_device_id(vendor_id, product_id, sysfs_name);
}

std::string interface_name(std::string_view device_id, InterfaceClass interface_class) {
  // Unescaped, the literal is the four characters \\?\.
  return "\\\\?\\" + std::string(device_id) + "#" +
         std::string(interface_class_guid(interface_class));
}

std::string driver_key_name(int bus, int devnum) {
  char text[64];
  // %03d pads each number to three digits; values above 999 simply widen.
  std::snprintf(text, sizeof text, "{36fc9e60-c465-11cf-8056-444553540000}\\%03d.%03d", bus,
                devnum);
  return text;
}

std::vector<std::string> usb_hardware_ids(uint16_t vendor_id, uint16_t product_id,
                                          uint16_t bcd_device) {
  char with_revision[48];
  std::snprintf(with_revision, sizeof with_revision, "USB\\VID_%04X&PID_%04X&REV_%04X", vendor_id,
                product_id, bcd_device);
  char plain[32];
  std::snprintf(plain, sizeof plain, "USB\\VID_%04X&PID_%04X", vendor_id, product_id);
  // Most specific first, in upper-case hex.
  return {with_revision, plain};
}

std::vector<std::string> storage_hardware_ids(StorageBus bus, StorageType type,
                                              const StorageIdentity& identity) {
  const std::string prefix = std::string(bus == StorageBus::kUsbStorage ? "USBSTOR\\" : "SCSI\\") +
                             (type == StorageType::kDisk ? "Disk" : "CdRom") +
                             padded_field(identity.vendor, 8) + padded_field(identity.product, 16);
  // Three ids run from most to least specific; with vendor 8, product 16 and revision 4, the first
  // has a fixed 28-character tail after the type.
  return {prefix + padded_field(identity.revision, 4), prefix,
          type == StorageType::kDisk ? "GenDisk" : "GenCdRom"};
}

}  // namespace platform::devices
