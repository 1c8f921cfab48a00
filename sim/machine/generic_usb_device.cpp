/*
 * Answers the standard USB device requests for a model described by its scenario spec. control()
 * handles GET_DESCRIPTOR, GET_STATUS and GET/SET_CONFIGURATION and stalls with -EPIPE on anything
 * else. answer_get_descriptor takes any UsbDeviceModel, so it can serve other models too.
 */
#include "sim/machine/generic_usb_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/machine/usb_descriptors.h"

namespace sim {
namespace {

constexpr uint8_t kStandardDeviceIn = 0x80;
constexpr uint8_t kStandardDeviceOut = 0x00;
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;

// An empty descriptor stalls; otherwise at most `length` bytes are copied, so a host asking for 8
// bytes of an 18-byte device descriptor gets the first 8.
int copy_out(const std::vector<uint8_t>& bytes, uint8_t* data, uint16_t length) {
  if (bytes.empty()) {
    return -EPIPE;
  }
  size_t count = std::min<size_t>(bytes.size(), length);
  std::memcpy(data, bytes.data(), count);
  return static_cast<int>(count);
}

}  // namespace

int answer_get_descriptor(const UsbDeviceModel& model, const UsbDeviceSpec& strings,
                          const UsbSetup& setup, uint8_t* data) {
  // wValue carries the descriptor type in its high byte and the index in its low byte; only
  // configuration index 0 is answered, and string indexes go to string_descriptor_for.
  uint8_t type = static_cast<uint8_t>(setup.wValue >> 8);
  uint8_t index = static_cast<uint8_t>(setup.wValue);
  switch (type) {
    case 0x01:
      return copy_out(model.device_descriptor(), data, setup.wLength);
    case 0x02:
      return index == 0 ? copy_out(model.configuration_descriptor(), data, setup.wLength) : -EPIPE;
    case 0x03:
      return copy_out(string_descriptor_for(strings, index), data, setup.wLength);
    default:
      return -EPIPE;
  }
}

std::vector<uint8_t> GenericUsbDevice::device_descriptor() const {
  return device_descriptor_for(spec_);
}

std::vector<uint8_t> GenericUsbDevice::configuration_descriptor() const {
  return configuration_descriptor_for(spec_);
}

int GenericUsbDevice::control(const UsbSetup& setup, uint8_t* data, size_t) {
  if (setup.bmRequestType == kStandardDeviceIn && setup.bRequest == kGetDescriptor) {
    return answer_get_descriptor(*this, spec_, setup, data);
  }
  // A request whose wLength is too small falls through and stalls; otherwise the status is two
  // zero bytes.
  if (setup.bmRequestType == kStandardDeviceIn && setup.bRequest == kGetStatus &&
      setup.wLength >= 2) {
    data[0] = 0;
    data[1] = 0;
    return 2;
  }
  if (setup.bmRequestType == kStandardDeviceIn && setup.bRequest == kGetConfiguration &&
      setup.wLength >= 1) {
    data[0] = configuration_;
    return 1;
  }
  // The low byte of wValue is stored unchecked; configuration_ starts at 1.
  if (setup.bmRequestType == kStandardDeviceOut && setup.bRequest == kSetConfiguration) {
    configuration_ = static_cast<uint8_t>(setup.wValue);
    return 0;
  }
  return -EPIPE;
}

}  // namespace sim
