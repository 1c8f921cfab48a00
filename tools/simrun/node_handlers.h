#pragma once
// umockdev handlers that answer a program's ioctls and reads on simulated
// device nodes from our device models. They run on umockdev's worker
// thread; every model call holds the machine's lock.

#include <memory>
#include <mutex>
#include <vector>

#include <umockdev.h>

#include "sim/core/scsi_target_model.h"
#include "sim/core/usb_device_model.h"

namespace simrun {

struct UsbNode {
  std::shared_ptr<sim::UsbDeviceModel> model;
  std::mutex* lock = nullptr;
  unsigned devnum = 0;
  bool low_speed = false;
};

struct ScsiNode {
  std::shared_ptr<sim::ScsiTargetModel> model;
  std::mutex* lock = nullptr;
  int host = 0;
  bool block = false;  // a disk node (/dev/sdX) rather than /dev/sgN
};

// The handler holds a pointer to the node, which must outlive it.
UMockdevIoctlBase* new_usb_handler(UsbNode* node);
UMockdevIoctlBase* new_scsi_handler(ScsiNode* node);

}  // namespace simrun
