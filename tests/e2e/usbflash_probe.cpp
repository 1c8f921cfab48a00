// Runs the updater's USB operations on whatever controller the real
// libusb-0.1 finds, and prints what they returned, for the end-to-end tests.
//   usbflash_probe presence
//   usbflash_probe read-register ADDRESS
//   usbflash_probe write-register ADDRESS VALUE
//   usbflash_probe version
//   usbflash_probe download IMAGE [SPI_TYPE]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/usb_access.h"

namespace {

// Base 0 lets strtoul take a 0x prefix for hexadecimal as in "0x2AE4", plain decimal, or a leading
// zero for octal; text it cannot parse gives 0.
unsigned long number(const char* text) {
  return std::strtoul(text, nullptr, 0);
}

// Two lowercase hex digits per record byte, so an eight-byte record becomes sixteen characters;
// byte has room for two digits and the terminator.
std::string hex(const usbflash::VendorRequestRecord& record) {
  std::string text;
  char byte[4];
  for (uint8_t value : record) {
    std::snprintf(byte, sizeof byte, "%02x", value);
    text += byte;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  usbflash::VendorRequestRecord record{};
  // Every accepted command overwrites result; an unknown command or a missing argument exits with
  // status 2 before any summary is printed.
  int32_t result = -1;
  if (command == "presence") {
    result = usbflash::AccessDevice(record, usbflash::kAccessPresence, 0, 0);
  } else if (command == "read-register" && argc > 2) {
    result = usbflash::AccessDevice(record, usbflash::kAccessReadRegister,
                                    static_cast<uint16_t>(number(argv[2])), 0);
    // The value read comes back in the record's first byte and is printed without a newline, so it
    // shares the line with the summary.
    std::printf("value=0x%02x ", record[0]);
  } else if (command == "write-register" && argc > 3) {
    result = usbflash::AccessDevice(record, usbflash::kAccessWriteRegister,
                                    static_cast<uint16_t>(number(argv[2])),
                                    static_cast<uint8_t>(number(argv[3])));
  } else if (command == "version") {
    // The same record carries the request in and the device's answer out, which is printed in hex
    // afterwards.
    record = usbflash::MakeVendorRequest(0x80, 0xE2, 0x0001, 0x0000, 4);
    result = usbflash::AccessDevice(record, usbflash::kAccessVendorRequest, 0, 0);
    std::printf("record=%s ", hex(record).c_str());
  } else if (command == "download" && argc > 2) {
    // The SPI type is 0 when no third argument is given.
    uint8_t spi_type = argc > 3 ? static_cast<uint8_t>(number(argv[3])) : 0;
    result =
        usbflash::Libusb_FW_DL(usbflash::kModeUpdate, platform::text::widen(argv[2]), spi_type);
  } else {
    std::fprintf(stderr, "usbflash_probe: bad arguments\n");
    return 2;
  }
  // The summary is printed even when result reports failure; the identity and the transfer count
  // are read from usbflash's globals after the call.
  const auto& identity = usbflash::LastDeviceIdentity;
  std::printf("result=%d device=%04x:%04x transfers=%d\n", result, identity.vendor_id,
              identity.product_id, usbflash::VDR_CMD_Cnt);
  return 0;
}
