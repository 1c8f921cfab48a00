/*
 * Lists and acts on the disks that the component's ScanDiskPathBySymbolicName finds. scan starts a
 * ComponentSession and counts the filled records up to the first one with an empty interface name.
 * run_disks joins each record with the machine's disk locations and counts the USB and SCSI disks
 * the scan left out. Dismount, eject and refresh go through with_disk, which resolves DISK with
 * find_disk on a fresh scan and passes the component and the matching record to a lambda. Dismount
 * and refresh open the disk into a private handle table through OpenedDisk.
 */
#include "tools/osprey/disk_table_commands.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "component/discovery/discovery_texts.h"
#include "platform/devices/devices.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/device_lookup.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"

namespace osprey::tool {
namespace {

// What the scans fill at most.
constexpr int kRecords = 32;

std::string_view name_of(const DiskRecord& record) {
  // The name field need not be null-terminated; strnlen stops at the field's size.
  return std::string_view(record.interfaceName,
                          strnlen(record.interfaceName, sizeof record.interfaceName));
}

std::string letters_of(const DiskRecord& record) {
  // Only the first volumeCount letters count, capped at the array's size. A disk with no volumes
  // shows as "-".
  const std::size_t count = std::min<std::size_t>(record.volumeCount, sizeof record.driveLetters);
  return count == 0 ? "-" : std::string(record.driveLetters, count);
}

uint32_t big_endian(const BYTE* bytes) {
  // Reads four bytes with the most significant first; for example, 00 00 02 00 gives 512.
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

std::optional<uint64_t> capacity_bytes(const DiskRecord& record) {
  const uint32_t last_block = big_endian(record.capacity);
  const uint32_t block_length = big_endian(record.capacity + 4);
  // A disk that is not ready, or that reports a block length of zero, has no capacity to show.
  if (record.ready == 0 || block_length == 0)
    return std::nullopt;
  // For example, last block 0x00FFFFFF with length 512 gives 16777216 blocks, which is 8589934592
  // bytes.
  return (uint64_t{last_block} + 1) * block_length;
}

// An empty field as "-", so that the columns split on blanks.
std::string or_dash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// One word, so that the columns split on blanks.
std::string capacity_text(const DiskRecord& record) {
  const std::optional<uint64_t> bytes = capacity_bytes(record);
  if (!bytes)
    return "-";
  char text[48];
  // For example, 8589934592 bytes prints as "8.0GiB".
  std::snprintf(text, sizeof text, "%.1fGiB", static_cast<double>(*bytes) / (1ull << 30));
  return text;
}

// The scan's records and the component that made them.
struct ScannedDisks {
  std::unique_ptr<ComponentSession> session;
  // The records are zeroed, so an unfilled record has an empty name and ends the count in scan.
  DiskRecord records[kRecords] = {};
  int count = 0;
};

std::unique_ptr<ScannedDisks> scan() {
  auto scanned = std::make_unique<ScannedDisks>();
  // The session is kept alongside the records, so later calls go through the same component that
  // produced them.
  scanned->session = ComponentSession::start();
  if (!scanned->session)
    return nullptr;
  scanned->session->ctrl().ScanDiskPathBySymbolicName(scanned->records);
  // Counting stops at the first record with an empty name, or at kRecords.
  while (scanned->count < kRecords && !name_of(scanned->records[scanned->count]).empty())
    ++scanned->count;
  return scanned;
}

// USB and SCSI disks present that the scan did not show: it fills at most
// kRecords, so the machine's disks are counted apart.
int disks_not_shown(const ScannedDisks& scanned) {
  namespace devices = platform::devices;
  int missing = 0;
  // Only interfaces whose path starts with the USB storage or SCSI prefix are counted. Each one is
  // matched by exact name against the scanned records, and every one without a match adds 1.
  for (const devices::InterfaceEntry& disk :
       devices::current()->interface_list(devices::InterfaceClass::kDisk, SIZE_MAX)) {
    if (!disk.path.starts_with(discovery::texts::kUsbStorPrefix) &&
        !disk.path.starts_with(discovery::texts::kScsiPrefix))
      continue;
    const auto shown =
        std::find_if(scanned.records, scanned.records + scanned.count,
                     [&](const DiskRecord& record) { return name_of(record) == disk.path; });
    if (shown == scanned.records + scanned.count)
      ++missing;
  }
  return missing;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Compares byte by byte after tolower; strings of different lengths never match.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The nodes, port and serial number of a disk of the scan; empty when the
// machine does not list it.
platform::devices::DiskLocation location_of(
    const DiskRecord& record, const std::vector<platform::devices::DiskLocation>& locations) {
  for (const platform::devices::DiskLocation& location : locations) {
    // The first location whose name matches, ignoring case, is returned. With no match, a default
    // location with empty fields is returned, and the table shows those fields as "-".
    if (equal_ignoring_case(location.interface_name, name_of(record)))
      return location;
  }
  return {};
}

std::optional<int> find_disk(const ScannedDisks& scanned, const std::string& disk) {
  // All-digit text is an index. It must have at most two digits and be below the scan's count, so
  // "07" means 7 and "100" is rejected.
  if (!disk.empty() && std::all_of(disk.begin(), disk.end(), ::isdigit)) {
    const int index = std::atoi(disk.c_str());
    if (disk.size() <= 2 && index < scanned.count)
      return index;
  } else if (disk.size() <= 2 && std::isalpha(static_cast<unsigned char>(disk[0])) &&
             (disk.size() == 1 || disk[1] == ':')) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(disk[0])));
    for (int i = 0; i < scanned.count; ++i) {
      if (letters_of(scanned.records[i]).find(letter) != std::string::npos)
        return i;
    }
  } else {
    // Any other text is first tried as an interface name, and only then resolved the way a device
    // is named.
    for (int i = 0; i < scanned.count; ++i) {
      if (equal_ignoring_case(name_of(scanned.records[i]), disk))
        return i;
    }
    // Or as a device is named: by its node, serial number or USB port.
    const DeviceLookup device = look_up_device(disk);
    // A usage error from the lookup is printed on its own, without the general "no disk" line
    // below.
    if (device.status == kExitUsage) {
      std::fprintf(stderr, "osprey: %s\n", device.error.c_str());
      return std::nullopt;
    }
    // If the lookup found no disk, the loop is skipped and the code falls through to the "no disk"
    // message.
    for (int i = 0; device.disk && i < scanned.count; ++i) {
      if (equal_ignoring_case(name_of(scanned.records[i]), device.disk->interface_name))
        return i;
    }
  }
  std::fprintf(stderr, "osprey: no disk %s; \"osprey disks\" lists them\n", disk.c_str());
  return std::nullopt;
}

// A disk of the scan opened into entry 0 of a handle table of our own; the
// component closes it again.
class OpenedDisk {
 public:
  // The table is filled with INVALID_HANDLE_VALUE first, and the disk is always opened at index 0.
  OpenedDisk(IOspreyCtrl& ctrl, const DiskRecord& record) : ctrl_(ctrl) {
    std::fill(std::begin(handles_), std::end(handles_), INVALID_HANDLE_VALUE);
    opened_ = ctrl_.OpenDiskPathBySymbolicName(handles_, 0, record.interfaceName) == 1;
    if (!opened_)
      std::fprintf(stderr, "osprey: cannot open %s\n", record.interfaceName);
  }
  // CloseDiskPath runs on entry 0 of this table whether or not the open succeeded.
  ~OpenedDisk() { ctrl_.CloseDiskPath(handles_, 0); }
  OpenedDisk(const OpenedDisk&) = delete;
  OpenedDisk& operator=(const OpenedDisk&) = delete;

  bool opened() const { return opened_; }
  HANDLE* handles() { return handles_; }

 private:
  // This is a reference, so the component must outlive the object. In with_disk, the scan's
  // session keeps the component alive while the lambda runs.
  IOspreyCtrl& ctrl_;
  HANDLE handles_[OSPREY_DISK_HANDLES];
  bool opened_ = false;
};

// Runs `act` on the named disk of a fresh scan.
template <typename Act>
int with_disk(const std::string& disk, Act act) {
  // Each command scans afresh, so an index is taken in the order of this scan, not of an earlier
  // "osprey disks".
  std::unique_ptr<ScannedDisks> scanned = scan();
  if (!scanned)
    return kExitCannotLoad;
  const std::optional<int> index = find_disk(*scanned, disk);
  if (!index)
    return kExitFailed;
  return act(scanned->session->ctrl(), scanned->records[*index]);
}

}  // namespace

int run_disks(bool json) {
  // The hold lives across the scan and both machine queries below, until the function returns.
  const platform::devices::TopologyHold hold(*platform::devices::current());
  std::unique_ptr<ScannedDisks> scanned = scan();
  if (!scanned)
    return kExitCannotLoad;
  const int not_shown = disks_not_shown(*scanned);
  const std::vector<platform::devices::DiskLocation> locations =
      platform::devices::current()->disk_locations();
  if (json) {
    nlohmann::json disks = nlohmann::json::array();
    for (int i = 0; i < scanned->count; ++i) {
      const DiskRecord& record = scanned->records[i];
      const std::optional<uint64_t> bytes = capacity_bytes(record);
      const platform::devices::DiskLocation location = location_of(record, locations);
      // In JSON, a disk with no letters gets an empty string and an unknown capacity gets null,
      // where the table prints "-".
      disks.push_back({{"index", i},
                       {"present", record.present != 0},
                       {"ready", record.ready != 0},
                       {"own", record.ownDevice != 0},
                       {"letters", letters_of(record) == "-" ? "" : letters_of(record)},
                       {"capacity_bytes", bytes ? nlohmann::json(*bytes) : nlohmann::json()},
                       {"generic_node", location.generic_node},
                       {"block_node", location.block_node},
                       {"port", location.port},
                       {"serial", location.serial},
                       {"name", std::string(name_of(record))}});
    }
    print_json({{"disks", disks}, {"not_shown", not_shown}});
    return kExitOk;
  }
  // Every cell except the last is a single word with no blanks, so the columns split on blanks;
  // only Name, the last column, may contain anything.
  std::printf("%-5s %-7s %-5s %-3s %-7s %-9s %-9s %-9s %-9s %-16s %s\n", "Index", "Present",
              "Ready", "Own", "Letters", "Capacity", "Generic", "Block", "Port", "Serial", "Name");
  for (int i = 0; i < scanned->count; ++i) {
    const DiskRecord& record = scanned->records[i];
    const platform::devices::DiskLocation location = location_of(record, locations);
    std::printf("%-5d %-7d %-5d %-3d %-7s %-9s %-9s %-9s %-9s %-16s %s\n", i, record.present,
                record.ready, record.ownDevice, letters_of(record).c_str(),
                capacity_text(record).c_str(), or_dash(location.generic_node).c_str(),
                or_dash(location.block_node).c_str(), or_dash(location.port).c_str(),
                or_dash(location.serial).c_str(), record.interfaceName);
  }
  // "No disks found" is printed only when neither the scan nor the machine's count shows a disk.
  if (scanned->count == 0 && not_shown == 0)
    std::printf("No USB or SCSI disks found.\n");
  // For example, 3 missing disks prints "3 more disks are present but not shown".
  if (not_shown > 0)
    std::printf("%d more disk%s present but not shown: a scan lists at most %d.\n", not_shown,
                not_shown == 1 ? " is" : "s are", kRecords);
  return kExitOk;
}

int run_dismount(const std::string& disk) {
  return with_disk(disk, [&](IOspreyCtrl& ctrl, const DiskRecord& record) {
    OpenedDisk opened(ctrl, record);
    if (!opened.opened())
      return kExitFailed;
    HANDLE volume = INVALID_HANDLE_VALUE;
    // Disk_Lock may hand back a volume handle even when it does not return 1. Only a refusal that
    // comes with no volume is treated as a plain failure.
    const int32_t locked = ctrl.Disk_Lock(opened.handles(), 0, &volume);
    if (locked != 1 && volume == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "osprey: %s cannot be locked (error %" PRId32 ")\n", disk.c_str(),
                   locked);
      return kExitFailed;
    }
    if (volume == INVALID_HANDLE_VALUE) {
      // Even with no volume, the lock is released before success is reported.
      ctrl.Disk_Unlock(opened.handles(), 0, volume);
      std::printf("%s has no volume to dismount.\n", disk.c_str());
      return kExitOk;
    }
    // Unlocking dismounts the volume, whether or not the lock was granted.
    const int32_t unlocked = ctrl.Disk_Unlock(opened.handles(), 0, volume);
    // A dismount succeeds only if both steps returned 1. Otherwise the outcome of each step is
    // reported separately.
    if (locked != 1 || unlocked != 1) {
      std::fprintf(stderr,
                   "osprey: dismounting %s: lock %s, unlock %s; close what uses the volume and "
                   "try again\n",
                   disk.c_str(), locked == 1 ? "done" : "refused",
                   unlocked == 1 ? "done" : "failed");
      return kExitFailed;
    }
    std::printf("Dismounted the volume of %s.\n", disk.c_str());
    return kExitOk;
  });
}

int run_eject(const std::string& disk) {
  return with_disk(disk, [&](IOspreyCtrl& ctrl, const DiskRecord& record) {
    // Ejecting uses the record's devInst and needs no opened handle.
    const int32_t result = ctrl.DeviceSafeRemoval(record.devInst);
    if (result != 1) {
      std::fprintf(stderr,
                   "osprey: %s cannot be ejected (result 0x%" PRIX32
                   "); dismount its volume first (osprey dismount %s)\n",
                   disk.c_str(), static_cast<uint32_t>(result), disk.c_str());
      return kExitFailed;
    }
    std::printf("Ejected %s; it can be unplugged.\n", disk.c_str());
    return kExitOk;
  });
}

int run_refresh(const std::string& disk) {
  return with_disk(disk, [&](IOspreyCtrl& ctrl, const DiskRecord& record) {
    OpenedDisk opened(ctrl, record);
    if (!opened.opened())
      return kExitFailed;
    // Disk_Unlock is called with INVALID_HANDLE_VALUE as the volume, and a result of 1 is reported
    // as the partition table having been reread.
    if (ctrl.Disk_Unlock(opened.handles(), 0, INVALID_HANDLE_VALUE) != 1) {
      std::fprintf(stderr, "osprey: the partition table of %s cannot be reread\n", disk.c_str());
      return kExitFailed;
    }
    std::printf("Reread the partition table of %s.\n", disk.c_str());
    return kExitOk;
  });
}

}  // namespace osprey::tool
