#pragma once
// The libusb-0.1 calls the updater needs, as a small typed interface.
//
// The shape follows libusb-0.1 on purpose: init, find busses, find devices,
// walk the bus list and each bus's device list with the device descriptors,
// open a device, send control messages and close it again. The Linux backend
// calls libusb-0.1 itself; tests and the simulator install another backend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::usb {

struct DeviceDescriptor {
  uint8_t bLength = 18;
  uint8_t bDescriptorType = 1;
  uint16_t bcdUSB = 0;
  uint8_t bDeviceClass = 0;
  uint8_t bDeviceSubClass = 0;
  uint8_t bDeviceProtocol = 0;
  uint8_t bMaxPacketSize0 = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  uint8_t iManufacturer = 0;
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
  uint8_t bNumConfigurations = 0;
};

// Parses the 18-byte wire form (little-endian words); short input leaves zeros.
DeviceDescriptor parse_device_descriptor(const std::vector<uint8_t>& bytes);

struct Device {
  std::string filename;  // device node name within its bus, e.g. "002"
  DeviceDescriptor descriptor;
  uintptr_t native = 0;  // the backend's own reference; valid until the next find_devices()
};

struct Bus {
  std::string dirname;  // e.g. "001"
  std::vector<Device> devices;
};

// An open device. Destroying it closes the device (usb_close).
class Handle {
 public:
  virtual ~Handle() = default;
  // usb_control_msg: returns the bytes moved (0 without data stage) or a
  // negative error code. `bytes` holds `size` bytes in either direction.
  virtual int control_msg(int requesttype, int request, int value, int index, uint8_t* bytes,
                          int size, int timeout_ms) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void init() = 0;
  virtual int find_busses() = 0;
  virtual int find_devices() = 0;
  virtual std::vector<Bus> get_busses() = 0;
  // Null when the device cannot be opened.
  virtual std::unique_ptr<Handle> open(const Device& device) = 0;
};

// The backend in force: the one installed by a ScopedBackend or set_backend(),
// else libusb-0.1.
Backend& current();

// Replaces the process's backend for good (e.g. a --simulate mode); null
// returns to libusb-0.1.
void set_backend(std::unique_ptr<Backend> backend);

// Installs a backend for the life of the scope (tests, benchmarks).
class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& backend);
  ~ScopedBackend();
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  Backend* previous_;
};

// The calls, as the algorithms use them.
inline void init() {
  current().init();
}
inline int find_busses() {
  return current().find_busses();
}
inline int find_devices() {
  return current().find_devices();
}
inline std::vector<Bus> get_busses() {
  return current().get_busses();
}
inline std::unique_ptr<Handle> open(const Device& device) {
  return current().open(device);
}

}  // namespace platform::usb
