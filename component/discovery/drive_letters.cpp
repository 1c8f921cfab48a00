/*
 * Finds the drive letters of a disk record and, for a USB disk, its hardware identifier. It has
 * three searches: mounted-device values whose text holds the path of the disk's volume (the flash
 * drive search), volumes whose only extent lies on the disk's device number, and, for a CD-ROM,
 * mounted-device values carrying the disk's MBR signature or its interface name. Every letter goes
 * through append_letter, which caps the record and keeps volumeCount as the next free slot. Each
 * device is opened through OpenedDevice for one query and closed again before the next is opened.
 */
#include "component/discovery/drive_letters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "component/discovery/discovery_texts.h"
#include "component/discovery/disk_handles.h"
#include "component/discovery/disk_names.h"
#include "component/discovery/opened_device.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace devices = platform::devices;
namespace trace = platform::trace;

// From this major version on, parse_usb_device_information uses the device number search instead
// of the flash drive search.
constexpr uint32_t kOsWithDeviceNumbers = 6;
// Index of the letter within a mounted-device name; names no longer than this have no letter and
// are dropped.
constexpr std::size_t kLetterInDosDevice = 12;
constexpr int kLastDriveBit = 'Z' - 'A';

// Only names with the prefix that run past the letter index survive, so callers can always read
// name[kLetterInDosDevice].
std::vector<devices::MountedDevice> drive_letter_values(devices::Backend& backend) {
  std::vector<devices::MountedDevice> values = backend.mounted_devices(devices::kMaxListEntries);
  std::erase_if(values, [](const devices::MountedDevice& value) {
    return !value.name.starts_with(texts::kDosDevicesPrefix) ||
           value.name.size() <= kLetterInDosDevice;
  });
  return values;
}

// The value's data, a wide string, as narrow text.
std::string value_text(const devices::MountedDevice& value) {
  // Byte pairs are read low byte first as 16-bit units, and an odd trailing byte is dropped; for
  // example, data {0x41, 0x00, 0x3A} gives the single unit 0x0041.
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2)
    wide.push_back(static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8));
  return platform::text::from_utf16(wide.c_str());
}

// Appends the value's letter and writes `more_trace` once there is more
// than one.
bool append_value_letter(DiskRecord& record, const devices::MountedDevice& value,
                         const char* more_trace) {
  // A full record stops the caller's search.
  if (!append_letter(record, value.name[kLetterInDosDevice]))
    return false;
  if (record.volumeCount > 1)
    trace::debug(more_trace);
  return true;
}

// Finds which of `volumes` is a child of the disk, then takes the letter of every mounted-device
// value whose text contains that volume's path.
void letters_of_flash_drive(devices::Backend& backend,
                            const std::vector<devices::InterfaceEntry>& volumes,
                            devices::DevInst first_child, DiskRecord& record) {
  trace::debug(texts::kLettersOfFlashDrive);
  record.volumeCount = 0;
  bool volume_found = false;
  for (devices::DevInst node = first_child; node != devices::kNoDevInst;
       node = backend.next_sibling(node)) {
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      if (volumes[i].devinst != node)
        continue;
      // Every sibling is checked against every volume, so the last match wins; volumeCount is
      // still 0, so the pending marker always lands in slot 0 until a letter overwrites it.
      record.letterSearchWork = static_cast<BYTE>(i);
      record.driveLetters[record.volumeCount] = texts::kLetterPending;
      volume_found = true;
    }
  }
  // Without a volume of its own the disk gets no letters.
  if (!volume_found)
    return;
  // Setting the second character to '?' and upper-casing both sides makes the match ignore case
  // and that one character.
  std::string object_name = volumes[record.letterSearchWork].path;
  if (object_name.size() > 1)
    object_name[1] = '?';
  object_name = to_upper(object_name);
  for (const devices::MountedDevice& value : drive_letter_values(backend)) {
    if (contains(to_upper(value_text(value)), object_name) &&
        !append_value_letter(record, value, texts::kFlashDriveMore))
      return;
  }
}

// The first four data bytes in host byte order; shorter data gives 0, which callers treat as no
// signature.
uint32_t mbr_signature_of(const devices::MountedDevice& value) {
  uint32_t signature = 0;
  if (value.data.size() >= sizeof signature)
    std::memcpy(&signature, value.data.data(), sizeof signature);
  return signature;
}

}  // namespace

// volumeCount is both the count and the next free index; once it reaches kMaxDriveLetters, further
// letters are dropped and false is returned.
bool append_letter(DiskRecord& record, char letter) {
  if (record.volumeCount >= devices::kMaxDriveLetters)
    return false;
  record.driveLetters[record.volumeCount++] = letter;
  return true;
}

void parse_usb_device_information(devices::Backend& backend, const DeviceLists& lists,
                                  DiskRecord& record) {
  trace::debug(texts::kParseUsbDeviceInformation);
  for (const devices::InterfaceEntry& usb : lists.usb_devices) {
    if (backend.first_child(usb.devinst) != record.devInst)
      continue;
    const std::vector<std::string> ids = backend.hardware_ids(usb.devinst);
    // At most size - 1 bytes are copied, and the last byte of hardwareId is left untouched.
    if (!ids.empty())
      std::strncpy(record.hardwareId, ids.front().c_str(), sizeof record.hardwareId - 1);
    break;
  }
  // The flash drive search runs only on older platforms, and only when the disk has a child node;
  // every other case falls through to the device number search.
  if (backend.os_major_version() < kOsWithDeviceNumbers) {
    const devices::DevInst child = backend.first_child(record.devInst);
    if (child != devices::kNoDevInst) {
      letters_of_flash_drive(backend, lists.volumes, child, record);
      return;
    }
  }
  // The device number search appends, so the count restarts here.
  record.volumeCount = 0;
  letters_by_device_number(backend, record);
}

void letters_by_device_number(devices::Backend& backend, DiskRecord& record) {
  trace::debug(texts::kLettersByDeviceNumber);
  uint32_t number = 0;
  {
    OpenedDevice disk(backend, std::string(field_view(record.interfaceName)));
    if (!disk.is_open())
      return;
    const auto answer = backend.device_number(disk.get());
    if (!answer.ok())
      return;
    number = answer.value.device_number;
  }
  // Bit 0 is A, bit 25 is Z.
  const uint32_t drives = backend.logical_drives();
  // Letters before kFirstDriveLetter are never examined.
  for (int bit = texts::kFirstDriveLetter - 'A'; bit <= kLastDriveBit; ++bit) {
    if ((drives & (1u << bit)) == 0)
      continue;
    const char letter = static_cast<char>('A' + bit);
    OpenedDevice volume(backend, drive_path(letter));
    if (!volume.is_open())
      continue;
    const auto extents = backend.disk_extents(volume.get());
    // Only a volume with exactly one extent, lying on this disk, counts; a volume with extents on
    // disks 1 and 2 is skipped when the number is 1.
    if (!extents.ok() || extents.value.size() != 1 || extents.value[0].disk_number != number)
      continue;
    // The count before the append goes into the trace.
    const int before = record.volumeCount;
    if (!append_letter(record, letter))
      return;
    trace::debugf(texts::kLetterFound, before, letter);
  }
}

void letters_of_cdrom(devices::Backend& backend, DiskRecord& record) {
  trace::debug(texts::kLettersOfCdrom);
  const std::string name(field_view(record.interfaceName));
  devices::DriveLayout layout;
  {
    OpenedDevice cdrom(backend, name);
    if (cdrom.is_open()) {
      auto answer = backend.drive_layout(cdrom.get());
      if (answer.ok())
        layout = std::move(answer.value);
    }
  }
  // A GPT layout carries no MBR signature, so its letters come from the device number search.
  const bool gpt = layout.style == devices::PartitionStyle::kGpt;
  // 0 is no signature (also for a layout that cannot be read): it would
  // take the letters of unrelated volumes.
  const uint32_t signature =
      layout.style == devices::PartitionStyle::kMbr ? layout.mbr_signature : 0;

  // The signature search appends, so the count restarts.
  record.volumeCount = 0;
  const std::vector<devices::MountedDevice> values = drive_letter_values(backend);
  for (const devices::MountedDevice& value : values) {
    if (signature != 0 && value.data.size() >= sizeof signature &&
        mbr_signature_of(value) == signature &&
        !append_value_letter(record, value, texts::kCdromSignatureMore))
      break;
  }
  if (gpt) {
    if (record.volumeCount > 0)
      return;
    letters_by_device_number(backend, record);
  }
  if (record.volumeCount > 0)
    return;
  // The interface name without its first four characters, or empty when it is no longer than that.
  const std::string wanted = name.size() > 4 ? name.substr(4) : std::string();
  for (const devices::MountedDevice& value : values) {
    // The first value whose lower-cased text contains `wanted` gives its letter, and the search
    // ends there.
    if (contains(to_lower(value_text(value)), wanted)) {
      append_value_letter(record, value, texts::kCdromNameMore);
      return;
    }
  }
}

}  // namespace osprey::discovery
