#pragma once
// An in-process USB bus: a platform::usb backend over simulated device
// models, so the updater runs against simulated controllers without any
// system support. Records every control transfer for tests.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb.h"
#include "sim/core/usb_device_model.h"

namespace sim {

struct RecordedTransfer {
  UsbSetup setup;
  std::vector<uint8_t> data;  // bytes sent (out) or received (in), as far as they moved
  int timeout_ms = 0;
  int result = 0;
};

class UsbBus final : public platform::usb::Backend {
 public:
  // Plugs a device in; bus and device numbers name it ("001"/"002").
  void attach(int bus_number, int device_number, std::shared_ptr<UsbDeviceModel> device);
  void detach(const UsbDeviceModel& device);
  void detach_all();

  // platform::usb::Backend
  void init() override;
  int find_busses() override;
  int find_devices() override;
  std::vector<platform::usb::Bus> get_busses() override;
  std::unique_ptr<platform::usb::Handle> open(const platform::usb::Device& device) override;

  // Recording (on by default; benchmarks turn it off).
  void set_recording(bool on);
  std::vector<RecordedTransfer> transfers() const;
  void clear_transfers();

  uint64_t control_transfers() const;  // all, recorded or not
  int open_handles() const;            // handles not yet closed
  int opens() const;                   // successful opens so far
  void fail_next_opens(int count);     // usb_open returns null

 private:
  struct Slot {
    int bus_number;
    int device_number;
    std::shared_ptr<UsbDeviceModel> device;
  };
  class BusHandle;
  friend class BusHandle;

  int transfer(const std::shared_ptr<UsbDeviceModel>& device, int requesttype, int request,
               int value, int index, uint8_t* bytes, int size, int timeout_ms);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<Slot> found_;  // the device list as of the last find_devices()
  bool recording_ = true;
  std::vector<RecordedTransfer> transfers_;
  uint64_t control_transfers_ = 0;
  int open_handles_ = 0;
  int opens_ = 0;
  int failing_opens_ = 0;
};

}  // namespace sim
