/*
 * Checks the pure naming functions that turn a device's serial, its sysfs place and its SCSI
 * inquiry fields into instance ids, device ids, interface paths, driver keys and hardware id
 * lists. The tests compare whole strings, so any change to case folding, blank trimming, separator
 * replacement, padding or the order of hardware ids shows up here.
 */
#include "platform/devices/device_names.h"

#include <gtest/gtest.h>

namespace platform::devices {
namespace {

// A sysfs place of a USB port. device_instance falls back on it when the serial is unusable, so
// the generated instance depends on this exact text.
constexpr char kDrivePlace[] = "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.2";

TEST(DeviceNames, FlashDriveNamesHaveThePlatformShapes) {
  const std::string instance = device_instance("0123456789AB", kDrivePlace);
  // A usable serial is kept as the instance, only lowercased.
  EXPECT_EQ(instance, "0123456789ab");
  EXPECT_EQ(interface_name(storage_device_id(StorageBus::kUsbStorage, StorageType::kDisk,
                                             {"QRT     ", "Flash Disk      ", "1.00"}, instance),
                           InterfaceClass::kDisk),
            "\\\\?\\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"
            "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(interface_name(usb_device_id(0x1209, 0x0001, instance), InterfaceClass::kUsbDevice),
            "\\\\?\\usb#vid_1209&pid_0001#0123456789ab#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  // The trailing 1 shows up as "&1" after the instance, where the calls without it give "&0".
  EXPECT_EQ(interface_name(storage_device_id(StorageBus::kUsbStorage, StorageType::kCdRom,
                                             {"QRT", "CD", "1.00"}, instance, 1),
                           InterfaceClass::kVolume),
            "\\\\?\\usbstor#cdrom&ven_qrt&prod_cd&rev_1.00#0123456789ab&1#"
            "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  // On the SCSI bus the disk keeps the same ven, prod and rev fields but starts with scsi instead
  // of usbstor; only that prefix is checked.
  EXPECT_TRUE(
      interface_name(storage_device_id(StorageBus::kScsi, StorageType::kDisk,
                                       {"QRT", "Flash Disk", "1.00"}, instance),
                     InterfaceClass::kDisk)
          .starts_with("\\\\?\\scsi#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"));
}

TEST(DeviceNames, UnusableSerialsGiveAStableGeneratedInstance) {
  const std::string generated = device_instance("", kDrivePlace);
  ASSERT_EQ(generated.size(), 12u);
  // The generated instance is "7&", then eight lowercase hex digits, then "&0": 12 characters in
  // all.
  EXPECT_EQ(generated.substr(0, 2), "7&");
  EXPECT_EQ(generated.substr(10), "&0");
  EXPECT_EQ(generated.find_first_not_of("0123456789abcdef", 2), 10u);
  EXPECT_EQ(device_instance("", kDrivePlace), generated) << "same place, same instance";
  // The neighbouring port 2-1.3 instead of 2-1.2 must give another instance, so the value is
  // derived from the place.
  EXPECT_NE(device_instance("", "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3"), generated);
  // Serials that are empty or hold blanks, id separators, slashes, a control byte or non-ASCII
  // bytes are all refused, and each gives the same place-derived instance.
  for (const char* serial : {"", "AB CD", "AB#1", "A&B", "A,B", "A\\B", "A/B", "\x7f", "\xc3\xa9"})
    EXPECT_EQ(device_instance(serial, kDrivePlace), generated) << serial;
}

TEST(DeviceNames, InquiryFieldsLoseTrailingBlanksAndSeparators) {
  // Trailing spaces are cut, but a leading space, an inner space and a trailing tab each become an
  // underscore, as do # and &. An empty revision leaves "rev_" bare.
  EXPECT_EQ(storage_device_id(StorageBus::kUsbStorage, StorageType::kDisk,
                              {"A#B&C   ", " My Disk\t", ""}, "sn"),
            "usbstor#disk&ven_a_b_c&prod__my_disk_&rev_#sn&0");
}

TEST(DeviceNames, HubsDriverKeysAndHardwareIdentifiers) {
  // The flag picks root_hub30 over root_hub20, and the number becomes usbN at the end.
  EXPECT_EQ(interface_name(root_hub_id(2, true), InterfaceClass::kHub),
            "\\\\?\\usb#root_hub30#usb2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(root_hub_id(1, false), "usb#root_hub20#usb1");
  EXPECT_EQ(external_hub_id(0x2109, 0x0817, "2-1"), "usb#vid_2109&pid_0817#2-1");
  // Bus 2 and device 3 each become three zero-padded digits after the class key.
  EXPECT_EQ(driver_key_name(2, 3), "{36fc9e60-c465-11cf-8056-444553540000}\\002.003");
  EXPECT_EQ(
      usb_hardware_ids(0x1209, 0x0001, 0x0100),
      (std::vector<std::string>{"USB\\VID_1209&PID_0001&REV_0100", "USB\\VID_1209&PID_0001"}));
  // Vendor is padded with underscores to 8 characters, product to 16 and revision to 4, so QRT
  // gives QRT_____. The second id drops the revision, and the generic id comes last.
  EXPECT_EQ(storage_hardware_ids(StorageBus::kUsbStorage, StorageType::kDisk,
                                 {"QRT", "Flash Disk", "1.00"}),
            (std::vector<std::string>{"USBSTOR\\DiskQRT_____Flash_Disk______1.00",
                                      "USBSTOR\\DiskQRT_____Flash_Disk______", "GenDisk"}));
}

}  // namespace
}  // namespace platform::devices
