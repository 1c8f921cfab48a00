/*
 * Builds standard USB descriptors from a device spec: the 18-byte device descriptor, a
 * configuration descriptor with one interface per listed interface and endpoints chosen by class,
 * and ASCII texts as UTF-16LE string descriptors. Multi-byte fields go out little-endian through
 * put16. The string indexes the device descriptor offers are the ones string_descriptor_for
 * answers.
 */
#include "sim/machine/usb_descriptors.h"

namespace sim {
namespace {

constexpr uint8_t kDeviceType = 0x01;
constexpr uint8_t kConfigurationType = 0x02;
constexpr uint8_t kStringType = 0x03;
constexpr uint8_t kInterfaceType = 0x04;
constexpr uint8_t kEndpointType = 0x05;
constexpr uint8_t kHubClass = 0x09;
constexpr uint8_t kMassStorageClass = 0x08;

// Little-endian, as USB requires: 0x0201 becomes 01 02.
void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Bulk max packet size by speed; low and full speed both get 64.
uint16_t bulk_packet_size(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::kSuper:
      return 1024;
    case UsbSpeed::kHigh:
      return 512;
    default:
      return 64;
  }
}

// Appends a 7-byte endpoint descriptor. Bit 7 of the address marks IN, and the attributes used
// here are 0x02 for bulk and 0x03 for interrupt.
void endpoint(std::vector<uint8_t>& out, uint8_t address, uint8_t attributes, uint16_t size,
              uint8_t interval) {
  out.insert(out.end(), {7, kEndpointType, address, attributes});
  put16(out, size);
  out.push_back(interval);
}

}  // namespace

std::vector<uint8_t> device_descriptor_for(const UsbDeviceSpec& spec) {
  std::vector<uint8_t> out{18, kDeviceType};
  put16(out, spec.bcd_usb);
  out.push_back(spec.device_class);
  out.push_back(0);  // subclass
  // Hub protocol: 1 single TT at high speed, 3 at SuperSpeed.
  out.push_back(spec.device_class == kHubClass ? (spec.speed == UsbSpeed::kSuper ? 3 : 1) : 0);
  out.push_back(spec.speed == UsbSpeed::kSuper ? 9 : 64);  // bMaxPacketSize0 (2^9 for USB 3)
  put16(out, spec.vendor_id);
  put16(out, spec.product_id);
  put16(out, spec.bcd_device);
  // An index is offered only for non-empty text, because string_descriptor_for returns nothing for
  // empty text.
  out.push_back(spec.manufacturer.empty() ? 0 : kManufacturerIndex);
  out.push_back(spec.product.empty() ? 0 : kProductIndex);
  out.push_back(spec.serial.empty() ? 0 : kSerialIndex);
  out.push_back(1);  // configurations
  return out;
}

// Interfaces are numbered from 0 in list order. Mass-storage interfaces get bulk IN 0x81 and OUT
// 0x02, hub interfaces get one 2-byte interrupt IN with interval 12, and others get none.
// wTotalLength includes the header: one mass-storage interface gives 9 + 9 + 7 + 7 = 32.
std::vector<uint8_t> configuration_descriptor_for(const UsbDeviceSpec& spec) {
  std::vector<uint8_t> body;
  uint8_t number = 0;
  for (const auto& interface : spec.interfaces) {
    std::vector<uint8_t> endpoints;
    uint8_t count = 0;
    if (interface.interface_class == kMassStorageClass) {
      endpoint(endpoints, 0x81, 0x02, bulk_packet_size(spec.speed), 0);
      endpoint(endpoints, 0x02, 0x02, bulk_packet_size(spec.speed), 0);
      count = 2;
    } else if (interface.interface_class == kHubClass) {
      endpoint(endpoints, 0x81, 0x03, 2, 12);
      count = 1;
    }
    body.insert(body.end(), {9, kInterfaceType, number++, 0, count, interface.interface_class,
                             interface.interface_subclass, interface.interface_protocol, 0});
    body.insert(body.end(), endpoints.begin(), endpoints.end());
  }
  std::vector<uint8_t> out{9, kConfigurationType};
  put16(out, static_cast<uint16_t>(9 + body.size()));
  out.push_back(static_cast<uint8_t>(spec.interfaces.size()));
  out.push_back(1);                                           // bConfigurationValue
  out.push_back(0);                                           // iConfiguration
  out.push_back(0x80);                                        // bus powered
  out.push_back(spec.speed == UsbSpeed::kSuper ? 112 : 250);  // 896 mA or 500 mA
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Index 0 answers with the language list, here only 0x0409. Each ASCII char takes two bytes, so
// "Flash Disk" gives 2 + 20 = 22 bytes. An unknown index or empty text gives an empty vector.
std::vector<uint8_t> string_descriptor_for(const UsbDeviceSpec& spec, uint8_t index) {
  if (index == 0) {
    return {4, kStringType, 0x09, 0x04};
  }
  const std::string* text = nullptr;
  if (index == kManufacturerIndex) {
    text = &spec.manufacturer;
  } else if (index == kProductIndex) {
    text = &spec.product;
  } else if (index == kSerialIndex) {
    text = &spec.serial;
  }
  if (text == nullptr || text->empty()) {
    return {};
  }
  std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * text->size()), kStringType};
  for (char c : *text) {  // the names here are ASCII
    put16(out, static_cast<uint8_t>(c));
  }
  return out;
}

}  // namespace sim
