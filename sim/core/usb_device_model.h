#pragma once
// A simulated USB device as the host sees it: descriptors and control
// transfers. In-process simulation and the umockdev harness both drive
// devices through this, so a device model is written once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct UsbSetup {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
};

class UsbDeviceModel {
 public:
  virtual ~UsbDeviceModel() = default;

  // The 18-byte device descriptor and the whole configuration descriptor.
  virtual std::vector<uint8_t> device_descriptor() const = 0;
  virtual std::vector<uint8_t> configuration_descriptor() const = 0;

  // One control transfer. `data` holds wLength bytes: filled for device-to-host
  // requests, read for host-to-device ones. Returns the bytes moved, or a
  // negative errno: -EPIPE for a stall, -ETIMEDOUT, -ENODEV once unplugged.
  virtual int control(const UsbSetup& setup, uint8_t* data, size_t timeout_ms) = 0;
};

}  // namespace sim
