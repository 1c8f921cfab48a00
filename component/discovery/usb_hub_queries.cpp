/*
 * Builds the byte-level requests sent to a USB hub through the device backend and decodes the
 * answers. These cover port counts, per-port connection data, configuration and string
 * descriptors, and port and root hub names. OpenedHub owns the hub handle and passes every request
 * through request(), which sizes the answer buffer and trims it to the bytes returned.
 * Variable-length answers take two requests: a short probe for the length, then a request of
 * exactly that length. Depending on the query, failure comes back as an errno-style code, an empty
 * string or an empty optional.
 */
#include "component/discovery/usb_hub_queries.h"

#include <algorithm>
#include <cerrno>

#include "platform/text/text.h"

namespace osprey::discovery {
namespace {

namespace dev = platform::devices;

// The fixed configuration descriptor header, whose bytes 2 and 3 hold wTotalLength.
constexpr size_t kConfigurationHeader = 9;
// 255 is the most a one-byte bLength can describe.
constexpr size_t kStringRequestSize = 255;
// A name longer than this is not a name: refuse to allocate for it.
constexpr uint32_t kLongestName = 64 * 1024;
// The standard USB descriptor types for configuration, interface and endpoint, and the mass
// storage interface class.
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kInterfaceType = 4;
constexpr uint8_t kEndpointType = 5;
constexpr uint8_t kMassStorageClass = 8;

// The port number as 4 little-endian bytes.
std::vector<uint8_t> port_input(uint32_t port) {
  std::vector<uint8_t> input(4);
  dev::put_le32(input.data(), port);
  return input;
}

// The port comes first, then a setup packet that puts the type in wValue's high byte and the index
// in its low byte, and the language in wIndex. Configuration type 2 with index 0 gives wValue
// 0x0200.
std::vector<uint8_t> descriptor_input(uint32_t port, uint8_t type, uint8_t index, uint16_t language,
                                      uint16_t length) {
  std::vector<uint8_t> input(dev::kDescriptorRequestHeader, 0);
  dev::put_le32(input.data(), port);
  input[4] = 0x80;  // device to host, standard, device
  input[5] = 0x06;  // GET_DESCRIPTOR
  dev::put_le16(input.data() + dev::kSetupValueOffset, static_cast<uint16_t>(type << 8 | index));
  dev::put_le16(input.data() + dev::kSetupIndexOffset, language);
  dev::put_le16(input.data() + dev::kSetupLengthOffset, length);
  return input;
}

// UTF-16 units from `bytes`, narrowed; stops at a zero unit.
std::string narrow_units(const uint8_t* bytes, size_t units) {
  // Each unit is read little-endian. Passing c_str() to from_utf16 is what makes the text end at
  // the first zero unit.
  std::u16string wide;
  for (size_t i = 0; i < units; ++i)
    wide += static_cast<char16_t>(dev::get_le16(bytes + 2 * i));
  return platform::text::from_utf16(wide.c_str());
}

// A string descriptor answer: longer than 1 byte, of the string type, of
// even length, and exactly as long as it says.
bool valid_string(const std::vector<uint8_t>& answer) {
  // Needs at least the request header plus bLength and bDescriptorType.
  if (answer.size() < dev::kDescriptorRequestHeader + 2)
    return false;
  const uint8_t* descriptor = answer.data() + dev::kDescriptorRequestHeader;
  // descriptor[0] is bLength, so a bLength of 10 needs an answer of exactly the header plus 10
  // bytes.
  return descriptor[1] == dev::kStringDescriptorType &&
         answer.size() == descriptor[0] + dev::kDescriptorRequestHeader && descriptor[0] % 2 == 0;
}

std::optional<std::vector<uint8_t>> string_descriptor(OpenedHub& hub, uint32_t port, uint8_t index,
                                                      uint16_t language) {
  std::vector<uint8_t> answer;
  if (hub.request(
          dev::kHubDescriptorFromConnection,
          descriptor_input(port, dev::kStringDescriptorType, index, language, kStringRequestSize),
          dev::kDescriptorRequestHeader + kStringRequestSize, answer) != 0 ||
      !valid_string(answer))
    return std::nullopt;
  // The descriptor without the request header, starting at bLength.
  return std::vector<uint8_t>(answer.begin() + dev::kDescriptorRequestHeader, answer.end());
}

}  // namespace

OpenedHub::OpenedHub(dev::Backend& backend, const std::string& name)
    : backend_(backend), handle_(backend.open_hub(name)) {
  // Keeps errno when it is set and uses ENOENT otherwise, so a failed open always carries a
  // non-zero code.
  if (!is_open())
    open_error_ = errno != 0 ? errno : ENOENT;
}

OpenedHub::~OpenedHub() {
  // Only a handle that actually opened is closed.
  if (is_open())
    backend_.close_hub(handle_);
}

int OpenedHub::request(uint32_t code, const std::vector<uint8_t>& input, size_t size,
                       std::vector<uint8_t>& answer) {
  // Zero-filled to the requested size before the call.
  answer.assign(size, 0);
  uint32_t returned = 0;
  const int error = backend_.hub_request(handle_, code, input, answer, returned);
  // Never longer than requested even if the backend reports more, and empty on error.
  answer.resize(error == 0 ? std::min<size_t>(returned, size) : 0);
  return error;
}

int hub_port_count(OpenedHub& hub, int& count) {
  std::vector<uint8_t> answer;
  count = 0;
  const int error = hub.request(dev::kHubNodeInformation, {}, dev::kNodeInformationSize, answer);
  if (error != 0)
    return error;
  // An answer too short to reach the port count byte gives EIO, and count stays 0.
  if (answer.size() <= dev::kNodePortCountOffset)
    return EIO;
  count = answer[dev::kNodePortCountOffset];
  return 0;
}

int port_connection(OpenedHub& hub, uint32_t port, PortConnection& connection) {
  connection = {};
  std::vector<uint8_t> answer;
  int error = hub.request(dev::kHubConnectionInformationEx, port_input(port),
                          dev::kConnectionInformationSize, answer);
  // EIO when the answer ends before the 4-byte connection status.
  if (error == 0 && answer.size() < dev::kConnectionStatusOffset + 4)
    error = EIO;  // too short to say anything
  if (error != 0)
    return error;
  const uint8_t* descriptor = answer.data() + dev::kConnectionDescriptorOffset;
  connection.status = dev::get_le32(answer.data() + dev::kConnectionStatusOffset);
  connection.speed = answer[dev::kConnectionSpeedOffset];
  connection.hub = answer[dev::kConnectionIsHubOffset] != 0;
  // Standard device descriptor offsets: bcdUSB at 2, idVendor at 8, idProduct at 10, and the
  // manufacturer, product and serial string indexes at 14 to 16.
  connection.bcd_usb = dev::get_le16(descriptor + 2);
  connection.vendor_id = dev::get_le16(descriptor + 8);
  connection.product_id = dev::get_le16(descriptor + 10);
  connection.manufacturer_index = descriptor[14];
  connection.product_index = descriptor[15];
  connection.serial_index = descriptor[16];
  return 0;
}

std::optional<std::vector<uint8_t>> configuration_descriptor(OpenedHub& hub, uint32_t port) {
  std::vector<uint8_t> head;
  // First only the 9-byte header is read, to learn wTotalLength.
  if (hub.request(dev::kHubDescriptorFromConnection,
                  descriptor_input(port, kConfigurationType, 0, 0, kConfigurationHeader),
                  dev::kDescriptorRequestHeader + kConfigurationHeader, head) != 0 ||
      head.size() != dev::kDescriptorRequestHeader + kConfigurationHeader)
    return std::nullopt;
  const uint16_t total = dev::get_le16(head.data() + dev::kDescriptorRequestHeader + 2);
  // A total of 8 or less is refused without a second request.
  if (total <= 8)
    return std::nullopt;
  std::vector<uint8_t> whole;
  // The whole descriptor is accepted only when exactly total bytes came back and its own
  // wTotalLength still equals total.
  if (hub.request(dev::kHubDescriptorFromConnection,
                  descriptor_input(port, kConfigurationType, 0, 0, total),
                  dev::kDescriptorRequestHeader + total, whole) != 0 ||
      whole.size() != dev::kDescriptorRequestHeader + total ||
      dev::get_le16(whole.data() + dev::kDescriptorRequestHeader + 2) != total)
    return std::nullopt;
  return std::vector<uint8_t>(whole.begin() + dev::kDescriptorRequestHeader, whole.end());
}

// Walks the descriptors after the configuration header, and the first interface descriptor decides
// by bInterfaceClass at its offset 5. A length under 2, a descriptor running past the end, or a
// type other than configuration or endpoint before it gives false. A 9-byte header followed by a
// 9-byte interface whose byte 5 is 8 gives true.
bool mass_storage(const std::vector<uint8_t>& configuration) {
  if (configuration.empty() || configuration[0] < 2)
    return false;
  for (size_t at = configuration[0]; at + 1 < configuration.size();) {
    const uint8_t length = configuration[at];
    if (length < 2 || at + length > configuration.size())
      return false;
    const uint8_t type = configuration[at + 1];
    if (type == kInterfaceType)
      return length > 5 && configuration[at + 5] == kMassStorageClass;
    if (type != kConfigurationType && type != kEndpointType)
      return false;
    at += length;
  }
  return false;
}

// The probe reads the full length at kNameLengthOffset. A length no larger than the probe fails as
// kTooShort with EIO, and one above 64 KiB fails as kTooLong with ENOMEM. The second request asks
// for that length and narrows the UTF-16 units after kNameHeader, dropping an odd trailing byte.
PortName port_name(OpenedHub& hub, uint32_t code, uint32_t port) {
  PortName result;
  std::vector<uint8_t> probe;
  result.error = hub.request(code, port_input(port), dev::kNameProbeSize, probe);
  if (result.error == 0 && probe.size() < dev::kNameLengthOffset + 4)
    result.error = EIO;
  if (result.error != 0) {
    result.failure = NameFailure::kFirstRequest;
    return result;
  }
  const uint32_t length = dev::get_le32(probe.data() + dev::kNameLengthOffset);
  if (length <= dev::kNameProbeSize) {
    result.failure = NameFailure::kTooShort;
    result.error = EIO;
    return result;
  }
  if (length > kLongestName) {
    result.failure = NameFailure::kTooLong;
    result.error = ENOMEM;
    return result;
  }
  std::vector<uint8_t> whole;
  result.error = hub.request(code, port_input(port), length, whole);
  if (result.error == 0 && whole.size() < dev::kNameHeader)
    result.error = EIO;
  if (result.error != 0) {
    result.failure = NameFailure::kSecondRequest;
    return result;
  }
  result.name =
      narrow_units(whole.data() + dev::kNameHeader, (whole.size() - dev::kNameHeader) / 2);
  return result;
}

// Uses the same two-step read with a 6-byte probe whose first 4 bytes give the length. Any failure
// returns an empty string, which callers cannot tell apart from an empty name.
std::string root_hub_name(OpenedHub& controller) {
  constexpr size_t kProbeSize = 6;
  std::vector<uint8_t> probe;
  if (controller.request(dev::kHubRootHubName, {}, kProbeSize, probe) != 0 ||
      probe.size() < dev::kRootHubNameHeader)
    return {};
  const uint32_t length = dev::get_le32(probe.data());
  if (length <= dev::kRootHubNameHeader || length > kLongestName)
    return {};
  std::vector<uint8_t> whole;
  if (controller.request(dev::kHubRootHubName, {}, length, whole) != 0 ||
      whole.size() < dev::kRootHubNameHeader)
    return {};
  return narrow_units(whole.data() + dev::kRootHubNameHeader,
                      (whole.size() - dev::kRootHubNameHeader) / 2);
}

// String 0 lists the language ids from byte 2 on. Each requested index is read once per language
// and a failed read is skipped, so one index can give several entries or none. nullopt comes back
// only when the language list itself cannot be read.
std::optional<std::vector<PortString>> string_descriptors(OpenedHub& hub, uint32_t port,
                                                          const std::vector<uint8_t>& indexes) {
  const auto languages = string_descriptor(hub, port, 0, 0);
  if (!languages)
    return std::nullopt;
  std::vector<PortString> strings;
  for (uint8_t index : indexes) {
    for (size_t at = 2; at + 1 < languages->size(); at += 2) {
      const auto text = string_descriptor(hub, port, index, dev::get_le16(languages->data() + at));
      if (text)
        strings.push_back({index, narrow_units(text->data() + 2, (text->size() - 2) / 2)});
    }
  }
  return strings;
}

}  // namespace osprey::discovery
