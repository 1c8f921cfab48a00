/*
 * Serves the platform USB backend calls from a list of attached device models: attach and detach
 * edit the slot list, find_devices snapshots it, get_busses groups that snapshot into named
 * busses, and open hands out a handle by each device's 1-based snapshot index. A handle's
 * control_msg goes through transfer, which runs the device model and then counts the transfer and,
 * while recording is on, logs it. One mutex guards all bus state, including the open-handle count
 * a handle lowers when destroyed. get_busses and open only see devices present at the last
 * find_devices call.
 */
#include "sim/usb_bus/usb_bus.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Pads to three digits, so bus 1 gives "001".
std::string number_name(int number) {
  char name[8];
  std::snprintf(name, sizeof name, "%03d", number);
  return name;
}

}  // namespace

class UsbBus::BusHandle final : public platform::usb::Handle {
 public:
  BusHandle(UsbBus& bus, std::shared_ptr<UsbDeviceModel> device)
      : bus_(bus), device_(std::move(device)) {}
  // Lowers the count that open raised; the handle keeps a reference to the bus, so the bus must
  // outlive it.
  ~BusHandle() override {
    std::lock_guard lock(bus_.mutex_);
    --bus_.open_handles_;
  }
  BusHandle(const BusHandle&) = delete;
  BusHandle& operator=(const BusHandle&) = delete;

  int control_msg(int requesttype, int request, int value, int index, uint8_t* bytes, int size,
                  int timeout_ms) override {
    return bus_.transfer(device_, requesttype, request, value, index, bytes, size, timeout_ms);
  }

 private:
  UsbBus& bus_;
  std::shared_ptr<UsbDeviceModel> device_;
};

void UsbBus::attach(int bus_number, int device_number, std::shared_ptr<UsbDeviceModel> device) {
  std::lock_guard lock(mutex_);
  slots_.push_back({bus_number, device_number, std::move(device)});
}

void UsbBus::detach(const UsbDeviceModel& device) {
  std::lock_guard lock(mutex_);
  std::erase_if(slots_, [&](const Slot& slot) { return slot.device.get() == &device; });
}

void UsbBus::detach_all() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

void UsbBus::init() {}

int UsbBus::find_busses() {
  std::lock_guard lock(mutex_);
  std::vector<int> busses;
  for (const Slot& slot : slots_)
    if (std::find(busses.begin(), busses.end(), slot.bus_number) == busses.end())
      busses.push_back(slot.bus_number);
  return static_cast<int>(busses.size());
}

int UsbBus::find_devices() {
  std::lock_guard lock(mutex_);
  found_ = slots_;
  return static_cast<int>(found_.size());
}

std::vector<platform::usb::Bus> UsbBus::get_busses() {
  std::lock_guard lock(mutex_);
  std::vector<platform::usb::Bus> busses;
  for (size_t i = 0; i < found_.size(); ++i) {
    const Slot& slot = found_[i];
    std::string dirname = number_name(slot.bus_number);
    auto bus = std::find_if(busses.begin(), busses.end(),
                            [&](const platform::usb::Bus& b) { return b.dirname == dirname; });
    // A bus entry is made the first time its number appears, so two devices on bus 1 share one
    // "001" entry.
    if (bus == busses.end())
      bus = busses.insert(busses.end(), {dirname, {}});
    // native is the snapshot index plus one, so zero never names a device; open undoes this
    // offset.
    bus->devices.push_back(
        {number_name(slot.device_number),
         platform::usb::parse_device_descriptor(slot.device->device_descriptor()), i + 1});
  }
  return busses;
}

std::unique_ptr<platform::usb::Handle> UsbBus::open(const platform::usb::Device& device) {
  std::lock_guard lock(mutex_);
  // A later find_devices can change which device an index names.
  if (device.native == 0 || device.native > found_.size())
    return nullptr;
  // Each refused open uses up one of the count set by fail_next_opens and is not counted in opens.
  if (failing_opens_ > 0) {
    --failing_opens_;
    return nullptr;
  }
  ++open_handles_;
  ++opens_;
  return std::make_unique<BusHandle>(*this, found_[device.native - 1].device);
}

int UsbBus::transfer(const std::shared_ptr<UsbDeviceModel>& device, int requesttype, int request,
                     int value, int index, uint8_t* bytes, int size, int timeout_ms) {
  UsbSetup setup{static_cast<uint8_t>(requesttype), static_cast<uint8_t>(request),
                 static_cast<uint16_t>(value), static_cast<uint16_t>(index),
                 static_cast<uint16_t>(size)};
  // The model runs before the mutex is taken, so a slow model does not block other bus calls.
  int result = device->control(setup, bytes, static_cast<size_t>(timeout_ms));
  std::lock_guard lock(mutex_);
  ++control_transfers_;
  if (recording_) {
    RecordedTransfer& t = transfers_.emplace_back();
    t.setup = setup;
    t.timeout_ms = timeout_ms;
    t.result = result;
    const bool in = (requesttype & 0x80) != 0;
    // An in transfer logs only the bytes the device reported, none on a negative result; an out
    // transfer logs the whole buffer, both capped at size. Example: in, size 64, result 18 logs 18
    // bytes.
    size_t moved = in ? static_cast<size_t>(std::max(result, 0)) : static_cast<size_t>(size);
    if (bytes != nullptr)
      t.data.assign(bytes, bytes + std::min(moved, static_cast<size_t>(size)));
  }
  return result;
}

void UsbBus::set_recording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

std::vector<RecordedTransfer> UsbBus::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

void UsbBus::clear_transfers() {
  std::lock_guard lock(mutex_);
  transfers_.clear();
}

uint64_t UsbBus::control_transfers() const {
  std::lock_guard lock(mutex_);
  return control_transfers_;
}

int UsbBus::open_handles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

int UsbBus::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

// Replaces any remaining count rather than adding to it.
void UsbBus::fail_next_opens(int count) {
  std::lock_guard lock(mutex_);
  failing_opens_ = count;
}

}  // namespace sim
