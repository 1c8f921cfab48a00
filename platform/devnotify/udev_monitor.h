#pragma once
// The Linux source: a udev monitor on whole USB devices.

#include <memory>

#include "platform/devnotify/devnotify.h"

namespace platform::devnotify {

// Null when udev cannot give a monitor.
std::unique_ptr<Monitor> open_udev_usb_monitor();

}  // namespace platform::devnotify
