/*
 * Chooses which Backend the inline usb calls reach, and parses raw device descriptors. A
 * ScopedBackend pointer held in an atomic wins over the process-wide backend. set_backend replaces
 * the process-wide backend, and current() creates it lazily as libusb-0.1 when none is set.
 */
#include "platform/usb/usb.h"

#include <atomic>
#include <mutex>

#include "platform/usb/libusb_backend.h"

namespace platform::usb {
namespace {

std::atomic<Backend*>& scoped() {
  static std::atomic<Backend*> backend{nullptr};
  return backend;
}

struct Installed {
  std::mutex mutex;
  std::unique_ptr<Backend> backend;
};

Installed& installed() {
  static Installed i;
  return i;
}

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  // Words are little-endian: bytes 0x34 then 0x12 give 0x1234.
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

DeviceDescriptor parse_device_descriptor(const std::vector<uint8_t>& bytes) {
  DeviceDescriptor d;
  // Input shorter than 18 bytes returns the struct defaults (bLength 18, type 1, the rest zero);
  // bytes past the 18th are ignored.
  if (bytes.size() < 18)
    return d;
  d.bLength = bytes[0];
  d.bDescriptorType = bytes[1];
  d.bcdUSB = word_at(bytes, 2);
  d.bDeviceClass = bytes[4];
  d.bDeviceSubClass = bytes[5];
  d.bDeviceProtocol = bytes[6];
  d.bMaxPacketSize0 = bytes[7];
  d.idVendor = word_at(bytes, 8);
  d.idProduct = word_at(bytes, 10);
  d.bcdDevice = word_at(bytes, 12);
  d.iManufacturer = bytes[14];
  d.iProduct = bytes[15];
  d.iSerialNumber = bytes[16];
  d.bNumConfigurations = bytes[17];
  return d;
}

Backend& current() {
  // The scoped pointer is read without the mutex; only the installed backend is locked while it is
  // created or fetched.
  if (Backend* backend = scoped().load())
    return *backend;
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  if (!i.backend)
    i.backend = make_libusb_backend();
  return *i.backend;
}

void set_backend(std::unique_ptr<Backend> backend) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.backend = std::move(backend);
}

ScopedBackend::ScopedBackend(Backend& backend) : previous_(scoped().exchange(&backend)) {}
ScopedBackend::~ScopedBackend() {
  scoped().store(previous_);
}

}  // namespace platform::usb
