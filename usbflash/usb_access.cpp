/*
 * Finds the first supported controller, opens it, and serves register reads and writes, raw vendor
 * requests carried in an eight-byte record, and dispatch of firmware downloads. Each public
 * operation starts a fresh search and holds the handle in a unique_ptr that is released on every
 * return path. Open_Matching_Device records the opened device's IDs in LastDeviceIdentity, which
 * AccessDevice and Libusb_FW_DL read for traces and, for vendor requests, copy into the record.
 */
#include "usbflash/usb_access.h"

#include <algorithm>

#include "common/px720/protocol.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/control_transfer.h"
#include "usbflash/firmware_download.h"

namespace usbflash {

int32_t VDR_CMD_Cnt = 0;
DeviceIdentity LastDeviceIdentity;

namespace usb = platform::usb;
namespace trace = platform::trace;

namespace {

// The cut only shortens the traced name.
constexpr size_t kFilenameMaxChars = 63;  // 64 with the terminator

// The three discovery calls must run before Open_Matching_Device, which walks the buses they
// report.
std::unique_ptr<usb::Handle> find_and_open() {
  usb::init();
  usb::find_busses();
  usb::find_devices();
  return Open_Matching_Device();
}

uint16_t register_value(uint16_t address, uint8_t operation) {
  // Same packing as the SPI data requests: address 0x2AE2 gives wValue 0xE2 << 8 | operation, and
  // the callers pass 0x2A as wIndex.
  return static_cast<uint16_t>(((address & 0xFF) << 8) | operation);
}

uint16_t record_word(const VendorRequestRecord& record, size_t offset) {
  // Little-endian: record[2] = 0x34 and record[3] = 0x12 give 0x1234.
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

}  // namespace

bool is_supported(const usb::DeviceDescriptor& descriptor) {
  return std::any_of(px720::kSupportedDevices.begin(), px720::kSupportedDevices.end(),
                     [&](const px720::UsbId& id) {
                       return id.vendor_id == descriptor.idVendor &&
                              id.product_id == descriptor.idProduct;
                     });
}

std::unique_ptr<usb::Handle> Open_Matching_Device() {
  // Cleared first, so a search that finds nothing leaves the identity at zero.
  LastDeviceIdentity = {};
  for (const usb::Bus& bus : usb::get_busses()) {
    for (const usb::Device& device : bus.devices) {
      // The first supported device in bus order is used. If opening it fails, null comes back
      // without trying the others.
      if (!is_supported(device.descriptor))
        continue;
      std::wstring filename = platform::text::widen(device.filename).substr(0, kFilenameMaxChars);
      trace::debugf(L"->dev->filename=%ls", filename.c_str());
      LastDeviceIdentity = {device.descriptor.idVendor, device.descriptor.idProduct};
      return usb::open(device);
    }
  }
  return nullptr;
}

int32_t Read_Register(usb::Handle& handle, uint16_t address, uint8_t& value) {
  trace::debugf(L"CALL_Read_Register[0x%04X]\n", address);
  uint8_t byte = 0;
  int result = counted_control(handle, px720::kRequestTypeIn, px720::kRequestRegister,
                               register_value(address, px720::kRegisterOpRead), address >> 8, &byte,
                               1, px720::kTimeoutMs);
  // Unlike the SPI requests, a transfer that moved zero bytes counts as failure here, and `value`
  // is then left untouched.
  if (result <= 0) {
    trace::debugf(L"  Read_Reg_FAIL\n");
    return 0;
  }
  value = byte;
  trace::debugf(L"  Register = 0x%02X", value);
  return 1;
}

int32_t Write_Register(usb::Handle& handle, uint16_t address, uint8_t value) {
  trace::debugf(L"CALL Write_Register[0x%04X]=0x%02X\n", address, value);
  int result = counted_control(handle, px720::kRequestTypeOut, px720::kRequestRegister,
                               register_value(address, px720::kRegisterOpWrite), address >> 8,
                               &value, 1, px720::kTimeoutMs);
  if (result <= 0) {
    trace::debugf(L"  Write_Reg_FAIL\n");
    return 0;
  }
  return 1;
}

int32_t VDR_Test(VendorRequestRecord& record, usb::Handle& handle) {
  // Only bit 7 decides the direction; the other bits of byte 0 are ignored.
  const bool read = (record[0] & kVendorRequestIn) != 0;
  const uint16_t length = record_word(record, 6);
  trace::out(read ? "\nCALL_VDR_READ\n" : "\nCALL_VDR_WRITE\n");
  // The data stage has only the record's eight bytes to travel in.
  if (length > kVendorRequestDataMax) {
    trace::out("  VDR_Test_FAIL\n");
    return 0;
  }
  // A write sends the record's own first `length` bytes as its data. A read lands in this copy, so
  // the record changes only after the checks pass.
  VendorRequestRecord buffer = record;
  int result = counted_control(handle, read ? px720::kRequestTypeIn : px720::kRequestTypeOut,
                               record[1], record_word(record, 2), record_word(record, 4),
                               buffer.data(), length, px720::kTimeoutMs);
  // A read that brings fewer bytes than asked has no answer to give: the
  // record's own request bytes would pass for one.
  if (result < 0 || (read && result < length)) {
    trace::out("  VDR_Test_FAIL\n");
    return 0;
  }
  // Only the low length byte is used as the copy count. With length 2, bytes 0..1 hold the answer
  // and bytes 2..7 keep the request.
  if (read && record[6] >= 1 && record[6] <= 7)
    std::copy_n(buffer.begin(), record[6], record.begin());
  return 1;
}

int32_t AccessDevice(VendorRequestRecord& record, uint8_t code, uint16_t address, uint8_t value) {
  trace::debugf(L"\n---CALL: AccessDevice(%X)---", code);
  std::unique_ptr<usb::Handle> handle = find_and_open();
  if (!handle) {
    trace::debugf(L"  error opening device Fail");
    return 0;
  }
  trace::debugf(L"  success: device %04X:%04X opened", LastDeviceIdentity.vendor_id,
                LastDeviceIdentity.product_id);
  switch (code) {
    case kAccessReadRegister:
      // The register value lands in record[0].
      return Read_Register(*handle, address, record[0]);
    case kAccessWriteRegister:
      return Write_Register(*handle, address, value);
    case kAccessVendorRequest: {
      int32_t result = VDR_Test(record, *handle);
      // The identity is written even when VDR_Test failed, and it overwrites any answer bytes a
      // read put at 4..7.
      record[4] = static_cast<uint8_t>(LastDeviceIdentity.vendor_id >> 8);
      record[5] = static_cast<uint8_t>(LastDeviceIdentity.vendor_id & 0xFF);
      record[6] = static_cast<uint8_t>(LastDeviceIdentity.product_id >> 8);
      record[7] = static_cast<uint8_t>(LastDeviceIdentity.product_id & 0xFF);
      return result;
    }
    // Any other code, kAccessPresence included, returns 1 once the device has opened, so the call
    // works as a presence test.
    default:
      return 1;
  }
}

int32_t Libusb_FW_DL(uint8_t mode, const std::wstring& firmware_path, uint8_t spi_type,
                     DownloadListener* listener, const std::string& output_path) {
  trace::debugf(L"---CALL: Libusb_FW_DL(%X) Mode:%d---", 0, mode);
  std::unique_ptr<usb::Handle> handle = find_and_open();
  if (!handle)
    return 0;
  trace::debugf(L"\tsuccess: device %04X:%04X opened", LastDeviceIdentity.vendor_id,
                LastDeviceIdentity.product_id);
  // Modes 0, 1 and 4 go to the download. Anything else returns 0 after the device has already been
  // opened.
  switch (mode) {
    case kModeBackup:
    case kModeUpdate:
    case kModeWriteCrcFile:
      return Firmware_Download_New(*handle, firmware_path, mode, spi_type, listener, output_path);
    default:
      return 0;
  }
}

}  // namespace usbflash
