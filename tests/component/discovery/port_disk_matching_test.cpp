// Matching a USB port record to the disk table: the three passes, their
// traces, and the name comparisons they rest on.

#include "component/discovery/port_disk_matching.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "component/discovery/disk_names.h"
#include "platform/trace/trace.h"

namespace {

using namespace osprey::discovery;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace trace = platform::trace;

// A disk whose instance token carries a serial number.
constexpr char kSerialDisk[] =
    "\\\\?\\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
// The same disk name with a generated instance token instead of a serial.
constexpr char kGeneratedDisk[] =
    "\\\\?\\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#7&2b1f2a3c&0&0#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
// A disk seen through the scsi enumerator, as the third pass expects.
constexpr char kUasDisk[] =
    "\\\\?\\scsi#disk&ven_qrt&prod_flash_disk#4&1a2b3c4d&0&000000#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
// A CD-ROM volume with the serial disk's serial and a different interface class.
constexpr char kCdromVolume[] =
    "\\\\?\\usbstor#cdrom&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&1#"
    "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";

// Zero-fills, then copies at most N - 1 bytes, so long text is cut and the field stays terminated.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::strncpy(field, text.c_str(), N - 1);
}

class PortMatching : public ::testing::Test {
 protected:
  DiskRecord& disk(int index, const std::string& name, const std::string& hardware_id,
                   BYTE present = 1, BYTE own = 1) {
    DiskRecord& record = disks_[index];
    record.present = present;
    record.ownDevice = own;
    put(record.interfaceName, name);
    put(record.hardwareId, hardware_id);
    return record;
  }
  void port(const std::string& parent, const std::string& serial) {
    port_.idVendor = 0x1209;
    port_.idProduct = 0x0001;
    // 0xEE is never a table index here, so the tests can see whether matching wrote diskIndex.
    port_.diskIndex = 0xEE;
    put(port_.parentPrefix, parent);
    put(port_.serialNumber, serial);
  }

  // Zeroed slots count as not present.
  DiskRecord disks_[kPortDiskTableSize] = {};
  USBPortRecord port_ = {};
};

TEST_F(PortMatching, ParentPassTakesTheFirstPresentOwnDisk) {
  // Disk 1 fails the own-device check and disk 2 the present check, so disk 4 wins over the later
  // disk 5.
  disk(1, kGeneratedDisk, "USB\\VID_1209&PID_0001&REV_0100", 1, 0);  // not the maker's
  disk(2, kGeneratedDisk, "USB\\VID_1209&PID_0001&REV_0100", 0, 1);  // not present
  disk(4, kGeneratedDisk, "USB\\VID_1209&PID_0001&REV_0100");
  disk(5, kGeneratedDisk, "");
  // The parent is given in upper case; the trace below shows the lower-case form that is compared.
  port("7&2B1F2A3C&0", "");
  trace::Capture capture;
  EXPECT_EQ(match_port_to_disk(port_, disks_), kPortMatched);
  EXPECT_THAT(capture.debug_lines(),
              ElementsAre("Start1", kGeneratedDisk, "7&2b1f2a3c&0", "ISQRT=1, [4]", "End1",
                          "---> Check SymbolicName&Parent End"));
  EXPECT_EQ(port_.diskIndex, 4);
  // port_.disk is a byte copy of the matched table entry.
  EXPECT_EQ(std::memcmp(&port_.disk, &disks_[4], sizeof(DiskRecord)), 0);
  const char* const disk_name = port_.diskName;  // packed: read by value
  // diskName points into the port's copy, not into disks_.
  EXPECT_EQ(disk_name, port_.disk.interfaceName);
  // Matching lower-cases the table's hardware identifier in place.
  EXPECT_STREQ(disks_[4].hardwareId, "usb\\vid_1209&pid_0001&rev_0100");
}

TEST_F(PortMatching, ParentPassWantsTheSameUsbIdentityOrACdrom) {
  // A different vendor and product make the parent pass fail.
  disk(0, kGeneratedDisk, "USB\\VID_0BDA&PID_9210");
  port("7&2b1f2a3c&0", "");
  EXPECT_EQ(match_port_to_disk(port_, disks_), kNoDiskForPort);

  // Adding "cdrom" to the name lets the same identity mismatch through.
  disk(0, std::string(kGeneratedDisk) + "cdrom", "USB\\VID_0BDA&PID_9210");
  EXPECT_EQ(match_port_to_disk(port_, disks_), kPortMatched);
}

TEST_F(PortMatching, SerialPassLooksOnlyAtNamesWithARealSerialNumber) {
  disk(0, kGeneratedDisk, "USB\\VID_1209&PID_0001");
  disk(3, kSerialDisk, "USB\\VID_1209&PID_0001");
  // The parent matches no disk, so only the second pass can succeed; disk 0's generated instance
  // keeps it out of that pass.
  port("6&aaaa&0", "0123456789AB");
  trace::Capture capture;
  EXPECT_EQ(match_port_to_disk(port_, disks_), kPortMatched);
  // The special-patch block for index 3 is traced before the second pass starts.
  EXPECT_THAT(capture.debug_lines(),
              ElementsAre("---> Check SymbolicName&Parent End",
                          " @@ Special Patch of Index 3, name, sn, id", kSerialDisk, "0123456789ab",
                          "usb\\vid_1209&pid_0001", "Special Patch End---", "Start2", kSerialDisk,
                          "6&aaaa&0", "ISQRT=1, [3]", "End2", "---> Check SymbolicName&SN End"));
  EXPECT_EQ(port_.diskIndex, 3);
  // The port's serial is stored lower-cased after the match.
  EXPECT_STREQ(port_.serialNumber, "0123456789ab");
}

TEST_F(PortMatching, UaspPassFindsAScsiDiskByItsHardwareIdentifier) {
  disk(7, kUasDisk, "USB\\VID_1209&PID_0001&REV_0100");
  // Parent and serial are compared lower-cased, as the third pass's trace shows.
  port("6&ABCD&0&0123456789AB", "0123456789AB");
  trace::Capture capture;
  EXPECT_EQ(match_port_to_disk(port_, disks_), kPortMatched);
  EXPECT_THAT(capture.debug_lines(),
              ElementsAre("---> Check SymbolicName&Parent End", "---> Check SymbolicName&SN End",
                          "Start3", kUasDisk, "6&abcd&0&0123456789ab", "0123456789ab",
                          "ISQRT=1, [7]", "End3", "---> Check UASP End"));
  EXPECT_EQ(port_.diskIndex, 7);
}

TEST_F(PortMatching, PortWithoutItsDiskGivesTwentyAfterAllThreePasses) {
  disk(0, kGeneratedDisk, "USB\\VID_1209&PID_0001");
  disk(31, kUasDisk, "USB\\VID_0BDA&PID_9210");
  port("6&ffff&0", "FFFF");
  trace::Capture capture;
  // Each pass ends with only its end line, and the port record keeps diskIndex 0xEE and a null
  // diskName.
  EXPECT_EQ(match_port_to_disk(port_, disks_), kNoDiskForPort);
  EXPECT_THAT(capture.debug_lines(),
              ElementsAre("---> Check SymbolicName&Parent End", "---> Check SymbolicName&SN End",
                          "---> Check UASP End"));
  EXPECT_EQ(port_.diskIndex, 0xEE);
  const char* const disk_name = port_.diskName;
  EXPECT_EQ(disk_name, nullptr);
}

TEST(DiskNames, TokenMatch) {
  struct Case {
    const char* name;
    const char* text;
    bool match;
  };
  // Each row drives one branch of token_match, which is case-sensitive and refuses an empty text.
  const Case cases[] = {
      {kGeneratedDisk, "7&2b1f2a3c&0", true},  // "&" in the text: split at "#" only
      {kGeneratedDisk, "2b1f2a3c", true},      // a token equals it
      {kGeneratedDisk, "2b1f", true},          // a token contains it
      {kSerialDisk, "0123456789ab", true},
      {kSerialDisk, "0", true},              // one character: equal only
      {kSerialDisk, "1", false},             // contained, but one character long
      {kSerialDisk, "0123456789AB", false},  // case counts
      {"", "x", false},
      {"#&#", "", false},           // no tokens at all
      {kGeneratedDisk, "", false},  // an empty text names nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(token_match(c.name, c.text), c.match) << c.name << " / " << c.text;
}

TEST(DiskNames, StoreFieldCutsOnACharacterBoundaryAndTerminates) {
  struct Case {
    std::string text;
    std::string stored;
  };
  // The field holds 6 bytes, so at most 5 bytes of text: "é" is two bytes and "abcdé" is six, so
  // it is cut to "abcd"; "€" is three, so "ab€" fits in exactly five.
  const Case cases[] = {
      {"QRT", "QRT"},    {"abcdef", "abcde"},  // one byte kept for the zero
      {"abcdé", "abcd"},                       // "é" would not fit whole
      {"ab€€", "ab€"},                         // the second "€" is dropped
      {"", ""},
  };
  for (const Case& c : cases) {
    char field[6];
    // The 'x' bytes show that store_field writes the terminator itself.
    std::memset(field, 'x', sizeof field);
    store_field(field, c.text);
    EXPECT_EQ(std::string(field), c.stored) << c.text;
    EXPECT_EQ(field[sizeof field - 1], '\0');
  }
}

TEST(DiskNames, CdromVolumeBelongsToTheDiskWhenAtMostTwoTokensDiffer) {
  EXPECT_TRUE(same_disk_device(kSerialDisk, kCdromVolume));
  // The generated disk's instance differs from the volume's in more tokens than are allowed.
  EXPECT_FALSE(same_disk_device(kGeneratedDisk, kCdromVolume));
  EXPECT_FALSE(same_disk_device(
      kSerialDisk,
      "\\\\?\\usbstor#cdrom&ven_qrt&prod_other&rev_1.00#0123456789ab&1#{53f5630d-b6bf-11d0-94f2-"
      "00a0c91efb8b}"));
  // Missing tokens on the CD-ROM side count as different.
  EXPECT_FALSE(same_disk_device(kSerialDisk, "\\\\?\\usbstor#cdrom&ven_qrt"));
}

TEST(DiskNames, RealSerialNumbers) {
  EXPECT_TRUE(has_real_serial(kSerialDisk));
  EXPECT_FALSE(has_real_serial(kGeneratedDisk));
  // The second token, "f&123", is not taken as a serial number.
  EXPECT_FALSE(has_real_serial("\\\\?\\usbstor#disk#f&123#"));
  EXPECT_FALSE(has_real_serial(""));
}

}  // namespace
