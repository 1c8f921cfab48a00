#pragma once
// The Linux backend: libusb-0.1 itself.

#include <memory>

#include "platform/usb/usb.h"

namespace platform::usb {

std::unique_ptr<Backend> make_libusb_backend();

}  // namespace platform::usb
