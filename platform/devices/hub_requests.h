#pragma once
// The USB hub control requests, with the platform's request codes and answer
// layouts (all little-endian, packed). A hub or host controller is opened by
// its interface name; each request takes the platform's input bytes and an
// answer buffer of the size the caller chose, and reports how many bytes it
// filled. A buffer smaller than the whole answer gets its first bytes, as the
// platform does for the length-probing first requests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::devices {

// Request codes. Node information sent to a host controller answers with
// its root hub's name instead.
inline constexpr uint32_t kHubNodeInformation = 0x220408;
inline constexpr uint32_t kHubRootHubName = 0x220408;
inline constexpr uint32_t kHubDescriptorFromConnection = 0x220410;
inline constexpr uint32_t kHubConnectionName = 0x220414;
inline constexpr uint32_t kHubDriverKeyName = 0x220420;
inline constexpr uint32_t kHubConnectionInformationEx = 0x220448;

// Node information: the hub descriptor; its port count at offset 6.
inline constexpr size_t kNodeInformationSize = 76;
inline constexpr size_t kNodePortCountOffset = 6;

// Root hub name: 4-byte length of the whole answer, then the wide name.
inline constexpr size_t kRootHubNameHeader = 4;

// Extended connection information; input: the 4-byte port number.
inline constexpr size_t kConnectionInformationSize = 365;
inline constexpr size_t kConnectionPortOffset = 0;
inline constexpr size_t kConnectionDescriptorOffset = 4;  // 18-byte device descriptor
inline constexpr size_t kConnectionConfigurationOffset = 22;
inline constexpr size_t kConnectionSpeedOffset = 23;
inline constexpr size_t kConnectionIsHubOffset = 24;
inline constexpr size_t kConnectionAddressOffset = 25;
inline constexpr size_t kConnectionPipesOffset = 27;
inline constexpr size_t kConnectionStatusOffset = 31;

// Connection status values.
inline constexpr uint32_t kNoDeviceConnected = 0;
inline constexpr uint32_t kDeviceConnected = 1;

// Connection speeds.
inline constexpr uint8_t kSpeedLow = 0;
inline constexpr uint8_t kSpeedFull = 1;
inline constexpr uint8_t kSpeedHigh = 2;
inline constexpr uint8_t kSpeedSuper = 3;

// Descriptor request: 4-byte port, then the 8-byte setup packet (request
// type, request, value, index, length); the descriptor follows the header in
// the answer, which repeats the header.
inline constexpr size_t kDescriptorRequestHeader = 12;
inline constexpr size_t kSetupValueOffset = 6;
inline constexpr size_t kSetupIndexOffset = 8;
inline constexpr size_t kSetupLengthOffset = 10;
inline constexpr uint8_t kConfigurationDescriptorType = 2;
inline constexpr uint8_t kStringDescriptorType = 3;

// Connection name and driver key name; input: the 4-byte port number.
// Answer: port, 4-byte length of the whole answer, then the wide name.
inline constexpr size_t kNameLengthOffset = 4;
inline constexpr size_t kNameHeader = 8;
inline constexpr size_t kNameProbeSize = 10;

// One instance of HKLM\SYSTEM\CurrentControlSet\Enum\USB\<key>; a value
// that the record lacks is empty.
struct UsbEnumInstance {
  std::string name;  // the instance key's name
  std::optional<std::string> driver;
  std::optional<std::string> parent_id_prefix;
  std::optional<std::string> symbolic_name;  // under "Device Parameters"
};

struct UsbEnumKey {
  std::string name;  // "VID_1209&PID_0001"
  std::vector<UsbEnumInstance> instances;
};

// Little-endian helpers for the layouts above.
inline uint32_t get_le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline uint16_t get_le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline void put_le32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void put_le16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace platform::devices
