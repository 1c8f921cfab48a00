#pragma once
// A USB device that only answers the standard requests from its description:
// hubs, root hubs, and devices whose behaviour lies behind another bus.

#include "sim/core/usb_device_model.h"
#include "sim/machine/scenario.h"

namespace sim {

class GenericUsbDevice : public UsbDeviceModel {
 public:
  explicit GenericUsbDevice(UsbDeviceSpec spec) : spec_(std::move(spec)) {}

  std::vector<uint8_t> device_descriptor() const override;
  std::vector<uint8_t> configuration_descriptor() const override;
  // Standard GET_DESCRIPTOR, GET_STATUS, GET/SET_CONFIGURATION; others stall.
  int control(const UsbSetup& setup, uint8_t* data, size_t timeout_ms) override;

 private:
  UsbDeviceSpec spec_;
  uint8_t configuration_ = 1;
};

// Answers a standard GET_DESCRIPTOR request from the model's descriptors and
// the given strings. Returns the bytes copied, or -EPIPE when unknown.
int answer_get_descriptor(const UsbDeviceModel& model, const UsbDeviceSpec& strings,
                          const UsbSetup& setup, uint8_t* data);

}  // namespace sim
