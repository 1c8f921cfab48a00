/*
 * Implements the USB Backend on top of libusb-0.1: each Backend call forwards to the matching
 * usb_* function. get_busses copies libusb's linked bus and device lists into value structs, and
 * open wraps the resulting usb_dev_handle in a Handle that closes it on destruction. A Device
 * carries its libusb usb_device pointer as an integer in native, and open casts it back, so that
 * value is usable only while libusb's device list still holds the device.
 */
#include "platform/usb/libusb_backend.h"

#include <usb.h>

namespace platform::usb {
namespace {

class LibusbHandle final : public Handle {
 public:
  explicit LibusbHandle(usb_dev_handle* handle) : handle_(handle) {}
  // The handle is closed when this object is destroyed; copying is deleted so that usb_close runs
  // once per open.
  ~LibusbHandle() override { usb_close(handle_); }
  LibusbHandle(const LibusbHandle&) = delete;
  LibusbHandle& operator=(const LibusbHandle&) = delete;

  int control_msg(int requesttype, int request, int value, int index, uint8_t* bytes, int size,
                  int timeout_ms) override {
    // libusb-0.1 takes the buffer as char*, so the byte pointer is only reinterpreted, not copied.
    return usb_control_msg(handle_, requesttype, request, value, index,
                           reinterpret_cast<char*>(bytes), size, timeout_ms);
  }

 private:
  usb_dev_handle* handle_;
};

DeviceDescriptor from_native(const usb_device_descriptor& n) {
  DeviceDescriptor d;
  d.bLength = n.bLength;
  d.bDescriptorType = n.bDescriptorType;
  d.bcdUSB = n.bcdUSB;
  d.bDeviceClass = n.bDeviceClass;
  d.bDeviceSubClass = n.bDeviceSubClass;
  d.bDeviceProtocol = n.bDeviceProtocol;
  d.bMaxPacketSize0 = n.bMaxPacketSize0;
  d.idVendor = n.idVendor;
  d.idProduct = n.idProduct;
  d.bcdDevice = n.bcdDevice;
  d.iManufacturer = n.iManufacturer;
  d.iProduct = n.iProduct;
  d.iSerialNumber = n.iSerialNumber;
  d.bNumConfigurations = n.bNumConfigurations;
  return d;
}

class LibusbBackend final : public Backend {
 public:
  void init() override { usb_init(); }
  int find_busses() override { return usb_find_busses(); }
  int find_devices() override { return usb_find_devices(); }

  std::vector<Bus> get_busses() override {
    std::vector<Bus> busses;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
      Bus& b = busses.emplace_back();
      b.dirname = bus->dirname;
      for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
        b.devices.push_back(
            {dev->filename, from_native(dev->descriptor), reinterpret_cast<uintptr_t>(dev)});
    }
    return busses;
  }

  std::unique_ptr<Handle> open(const Device& device) override {
    // Casts back the pointer that get_busses stored in native; a null from usb_open becomes a null
    // Handle.
    usb_dev_handle* handle = usb_open(reinterpret_cast<struct usb_device*>(device.native));
    if (handle == nullptr)
      return nullptr;
    return std::make_unique<LibusbHandle>(handle);
  }
};

}  // namespace

std::unique_ptr<Backend> make_libusb_backend() {
  return std::make_unique<LibusbBackend>();
}

}  // namespace platform::usb
