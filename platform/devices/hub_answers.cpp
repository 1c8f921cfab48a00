/*
 * Builds the full answer to each hub request from the USB device facts of a Topology and keeps no
 * state of its own. answer_hub_request picks the target first. A host controller answers only the
 * root hub name. A hub, found by its place, answers node information itself and hands per-port
 * requests to port_answer, which finds the device on that port and builds connection information,
 * a descriptor or a name. Names are sent as UTF-16LE with a terminating zero behind a length field
 * that counts the whole answer. Failures come back as an errno value with no bytes.
 */
#include "platform/devices/hub_answers.h"

#include <algorithm>
#include <cerrno>

#include "platform/devices/device_names.h"
#include "platform/devices/hub_requests.h"

namespace platform::devices {
namespace {

// The standard USB device descriptor's length, and the offsets of its manufacturer, product and
// serial string indexes.
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kManufacturerIndexOffset = 14;
constexpr size_t kProductIndexOffset = 15;
constexpr size_t kSerialIndexOffset = 16;

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence is U+FFFD.
std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length: 110xxxxx gives 2, 1110xxxx 3 and 11110xxx 4; a
    // continuation byte or 0xF8 and above gives 0, which counts as invalid.
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    // A sequence cut off by the end of the text, or one whose later byte is not 10xxxxxx, turns
    // only its lead byte into U+FFFD, and the scan goes on at the next byte.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    if (!valid) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

// Low byte first, as the little-endian answer layouts need.
void put_wide(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// A length field that counts the whole answer, then the name and its zero.
std::vector<uint8_t> named_answer(std::vector<uint8_t> head, size_t length_offset,
                                  const std::string& name) {
  // The length is written after the name is appended, so it covers header, name and zero: an
  // 8-byte header and "ab" give 8 + 6 = 14.
  put_wide(head, utf16(name) + u'\0');
  put_le32(head.data() + length_offset, static_cast<uint32_t>(head.size()));
  return head;
}

// Drops the first four characters, the "\\?\" that interface names start with.
std::string without_interface_prefix(const std::string& name) {
  return name.substr(4);
}

// A port number shorter than four bytes reads as 0, which port_answer rejects as out of range.
uint32_t port_of(const std::vector<uint8_t>& input) {
  return input.size() >= 4 ? get_le32(input.data()) : 0;
}

// Always 18 bytes: shorter descriptor data is padded with zeros, and the bytes after the device
// descriptor are left out.
std::vector<uint8_t> device_descriptor(const UsbDeviceFacts& device) {
  std::vector<uint8_t> descriptor(kDeviceDescriptorSize, 0);
  std::copy_n(device.descriptors.begin(), std::min(device.descriptors.size(), descriptor.size()),
              descriptor.begin());
  return descriptor;
}

std::vector<uint8_t> connection_information(const UsbDeviceFacts* device, uint32_t port) {
  // On an empty port only the port number is set; the status stays 0, which is kNoDeviceConnected.
  std::vector<uint8_t> answer(kConnectionInformationSize, 0);
  put_le32(answer.data() + kConnectionPortOffset, port);
  if (!device)
    return answer;
  const std::vector<uint8_t> descriptor = device_descriptor(*device);
  std::copy(descriptor.begin(), descriptor.end(), answer.begin() + kConnectionDescriptorOffset);
  answer[kConnectionConfigurationOffset] = 1;
  answer[kConnectionSpeedOffset] = device->speed;
  answer[kConnectionIsHubOffset] = device->hub ? 1 : 0;
  // The device number is cut to the 16-bit address field.
  put_le16(answer.data() + kConnectionAddressOffset, static_cast<uint16_t>(device->devnum));
  put_le32(answer.data() + kConnectionStatusOffset, device->connection_status);
  return answer;
}

// The string a string descriptor index stands for, by the device
// descriptor's indexes; null for none.
const std::string* string_for(const UsbDeviceFacts& device, uint8_t index) {
  // Indexes are tried in manufacturer, product, serial order, so if two are equal the earlier
  // string wins.
  const std::vector<uint8_t> descriptor = device_descriptor(device);
  if (index == descriptor[kManufacturerIndexOffset])
    return &device.manufacturer;
  if (index == descriptor[kProductIndexOffset])
    return &device.product;
  if (index == descriptor[kSerialIndexOffset])
    return &device.serial;
  return nullptr;
}

HubAnswer descriptor_answer(const UsbDeviceFacts& device, const std::vector<uint8_t>& input) {
  if (input.size() < kDescriptorRequestHeader)
    return {{}, EINVAL};
  // The setup value carries the descriptor type in its high byte and the index in its low byte, so
  // 0x0302 asks for string 2. The setup index is the language, and the setup length caps the data
  // returned.
  const uint16_t value = get_le16(input.data() + kSetupValueOffset);
  const uint16_t language = get_le16(input.data() + kSetupIndexOffset);
  const size_t wanted = get_le16(input.data() + kSetupLengthOffset);
  const auto type = static_cast<uint8_t>(value >> 8);
  const auto index = static_cast<uint8_t>(value);
  std::vector<uint8_t> data;
  // The configuration request at index 0 returns every raw descriptor byte after the 18-byte
  // device descriptor.
  if (type == kConfigurationDescriptorType && index == 0 &&
      device.descriptors.size() > kDeviceDescriptorSize) {
    data.assign(device.descriptors.begin() + kDeviceDescriptorSize, device.descriptors.end());
  } else if (type == kStringDescriptorType && index == 0 && !device.languages.empty()) {
    // String 0 lists the languages: with one language the data is length 4, type 3, then the
    // language ID low byte first.
    data = {static_cast<uint8_t>(2 + 2 * device.languages.size()), kStringDescriptorType};
    for (uint16_t each : device.languages)
      data.insert(data.end(), {static_cast<uint8_t>(each), static_cast<uint8_t>(each >> 8)});
  } else if (type == kStringDescriptorType && index != 0) {
    const std::string* text = string_for(device, index);
    // A string is given only in a language the device lists; anything else stalls with EPIPE.
    const bool known = std::find(device.languages.begin(), device.languages.end(), language) !=
                       device.languages.end();
    if (!text || text->empty() || !known)
      return {{}, EPIPE};
    // 126 code units keep the length byte at 2 + 252 = 254, inside one byte.
    const std::u16string wide = utf16(*text).substr(0, 126);
    data = {static_cast<uint8_t>(2 + 2 * wide.size()), kStringDescriptorType};
    put_wide(data, wide);
  } else {
    return {{}, EPIPE};  // the device stalls what it does not have
  }
  // The 12-byte header is echoed, and the data is cut to the setup length. A request for 2 bytes
  // therefore gets only the length and type, so the caller can learn the full size first.
  std::vector<uint8_t> answer(input.begin(), input.begin() + kDescriptorRequestHeader);
  answer.insert(answer.end(), data.begin(), data.begin() + std::min(wanted, data.size()));
  return {answer, 0};
}

HubAnswer port_answer(const Topology& topology, const UsbDeviceFacts& hub, uint32_t code,
                      const std::vector<uint8_t>& input) {
  const uint32_t port = port_of(input);
  // Ports are numbered from 1 to the hub's port count.
  if (port < 1 || port > static_cast<uint32_t>(hub.port_count))
    return {{}, EINVAL};
  const UsbDeviceFacts* device = topology.device_on_port(hub, static_cast<int>(port));
  // Connection information is answered for empty ports too; every other port request needs a
  // device and fails with ENODEV.
  if (code == kHubConnectionInformationEx)
    return {connection_information(device, port), 0};
  if (!device)
    return {{}, ENODEV};
  // Port at offset 0; named_answer fills the length at offset 4 later.
  std::vector<uint8_t> head(kNameHeader, 0);
  put_le32(head.data(), port);
  switch (code) {
    case kHubDescriptorFromConnection:
      return descriptor_answer(*device, input);
    case kHubConnectionName:
      // Only a hub on the port has a connection name; any other device gets EINVAL.
      if (!device->hub)
        return {{}, EINVAL};
      return {named_answer(head, kNameLengthOffset,
                           without_interface_prefix(
                               interface_name(hub_device_id(*device), InterfaceClass::kHub))),
              0};
    case kHubDriverKeyName: {
      // A driver key recorded in the facts wins; otherwise it is derived from bus and device
      // number, and an empty result gives ENOENT.
      const std::string key =
          device->driver_key.value_or(driver_key_name(device->bus, device->devnum));
      if (key.empty())
        return {{}, ENOENT};
      return {named_answer(head, kNameLengthOffset, key), 0};
    }
    default:
      return {{}, ENOTTY};
  }
}

}  // namespace

HubAnswer answer_hub_request(const Topology& topology, const HubTarget& target, uint32_t code,
                             const std::vector<uint8_t>& input) {
  // kHubRootHubName shares its code with kHubNodeInformation, so the target decides the meaning. A
  // controller without a root hub gives ENODEV, and any other code gives ENOTTY.
  if (!target.controller.empty()) {
    const UsbDeviceFacts* root = topology.root_hub_of(target.controller);
    if (code != kHubRootHubName || !root)
      return {{}, code == kHubRootHubName ? ENODEV : ENOTTY};
    // The root hub name's length sits at offset 0 of its 4-byte header.
    return {named_answer(std::vector<uint8_t>(kRootHubNameHeader, 0), 0,
                         without_interface_prefix(
                             interface_name(hub_device_id(*root), InterfaceClass::kHub))),
            0};
  }
  const UsbDeviceFacts* hub = nullptr;
  // Only a device marked as a hub counts; a non-hub at the target's place leaves hub null, which
  // gives ENODEV.
  for (const UsbDeviceFacts& device : topology.facts().usb_devices) {
    if (device.place == target.hub_place && device.hub)
      hub = &device;
  }
  if (!hub)
    return {{}, ENODEV};
  if (code == kHubNodeInformation) {
    std::vector<uint8_t> answer(kNodeInformationSize, 0);
    // The port count field is one byte, so larger counts are clamped to 255.
    answer[kNodePortCountOffset] = static_cast<uint8_t>(std::min(hub->port_count, 255));
    return {answer, 0};
  }
  return port_answer(topology, *hub, code, input);
}

}  // namespace platform::devices
