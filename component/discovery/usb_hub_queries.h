#pragma once
// The hub requests of the port walk, each as the walk uses it: an opened
// hub, a port's connection, its configuration descriptor and the
// mass-storage test, its string descriptors, and the names a hub gives
// (external hub, driver key, root hub). Errors are platform error values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/devices.h"

namespace osprey::discovery {

// A hub or host controller, closed on every path.
class OpenedHub {
 public:
  OpenedHub(platform::devices::Backend& backend, const std::string& name);
  ~OpenedHub();
  OpenedHub(const OpenedHub&) = delete;
  OpenedHub& operator=(const OpenedHub&) = delete;

  bool is_open() const { return handle_ != platform::devices::kInvalidHandle; }
  int open_error() const { return open_error_; }
  // One request with an answer buffer of `size` bytes, cut to what came back.
  int request(uint32_t code, const std::vector<uint8_t>& input, size_t size,
              std::vector<uint8_t>& answer);

 private:
  platform::devices::Backend& backend_;
  platform::devices::Handle handle_;
  int open_error_ = 0;
};

struct PortConnection {
  uint32_t status = 0;
  uint8_t speed = 0;
  bool hub = false;
  uint16_t bcd_usb = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint8_t manufacturer_index = 0;
  uint8_t product_index = 0;
  uint8_t serial_index = 0;
};

// The hub's port count from its node information.
int hub_port_count(OpenedHub& hub, int& count);
// Zeroed on failure.
int port_connection(OpenedHub& hub, uint32_t port, PortConnection& connection);

// Configuration 0 whole: its 9 bytes first for the total length (above 8),
// then all of it; each answer exactly as long as asked, the length unchanged.
std::optional<std::vector<uint8_t>> configuration_descriptor(OpenedHub& hub, uint32_t port);
// Whether the first interface after the configuration descriptor, past
// configuration and endpoint descriptors only, is of the mass-storage class.
// A descriptor shorter than 2 bytes or running past the data ends the test.
bool mass_storage(const std::vector<uint8_t>& configuration);

// Which step of a two-step name request failed.
enum class NameFailure { kNone, kFirstRequest, kTooShort, kTooLong, kSecondRequest };
struct PortName {
  std::string name;
  NameFailure failure = NameFailure::kNone;
  int error = 0;
};
// kHubConnectionName or kHubDriverKeyName.
PortName port_name(OpenedHub& hub, uint32_t code, uint32_t port);
// The root hub name of a host controller; empty when it cannot be read.
std::string root_hub_name(OpenedHub& controller);

// One string obtained: its descriptor index and its text.
struct PortString {
  uint8_t index = 0;
  std::string text;
};
// The strings of `indexes` in every language of the device's list, in
// that order; null when the language list cannot be read.
std::optional<std::vector<PortString>> string_descriptors(OpenedHub& hub, uint32_t port,
                                                          const std::vector<uint8_t>& indexes);

}  // namespace osprey::discovery
