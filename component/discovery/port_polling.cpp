// Polls of one port record: is the device on the port still the same one,
// does it still have its medium, does it still answer.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "component/discovery/disk_names.h"
#include "component/discovery/opened_device.h"
#include "component/discovery/port_disk_matching.h"
#include "component/discovery/port_walk_texts.h"
#include "component/discovery/usb_ports.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace trace = platform::trace;

constexpr uint8_t kDriverKeyChanged = 0x01;
constexpr uint8_t kNoLetter = 0x02;
constexpr uint8_t kMediaLost = 0x04;
constexpr uint8_t kNoRefresh = 0x80;
constexpr size_t kProductOffset = 16;
constexpr size_t kProductSize = 16;

// The INQUIRY product identification only: 16 bytes, not one more.
bool virtual_disk(const DiskRecord& disk) {
  const std::string_view product(reinterpret_cast<const char*>(disk.inquiry) + kProductOffset,
                                 kProductSize);
  return contains(product, texts::kVirtualDisk);
}

bool has_letter(const DiskRecord& disk) {
  return disk.driveLetters[0] != '\0';
}

bool same_driver_key(const USBPortRecord& a, const USBPortRecord& b) {
  return field_view(a.driverKeyName) == field_view(b.driverKeyName);
}

// Opens the disk of the record's own disk copy (the name its reference is
// meant to point at; the reference itself is the caller's memory and is
// not followed) and reads its capacity into that copy.
bool media_check(PortContext& context, USBPortRecord& port, const USBPortRecord& fresh) {
  if (fresh.valid == 0)
    return true;
  OpenedDevice disk(context.backend, std::string(field_view(port.disk.interfaceName)));
  if (!disk.is_open())
    return false;
  uint8_t capacity[sizeof port.disk.capacity] = {};
  if (context.std_cmd.SendReadCapacity(disk.get(), 0, 0, 0, capacity) != 1)
    std::fill(std::begin(capacity), std::end(capacity), 0);
  std::copy(std::begin(capacity), std::end(capacity), port.disk.capacity);
  return true;
}

uint8_t check_result(PortContext& context, USBPortRecord& port, const USBPortRecord& fresh) {
  uint8_t check = 0;
  if (!same_driver_key(port, fresh))
    check |= kDriverKeyChanged;
  if (!virtual_disk(port.disk) && !has_letter(port.disk))
    check |= kNoLetter;
  if (!media_check(context, port, fresh))
    check |= kMediaLost;
  return check;
}

void lost(USBPortRecord& port) {
  port.changed = 1;
  port.valid = 0;
}

// Walks the port alone into `fresh`. Ends the poll (with its result) when
// the walk fails.
std::optional<int32_t> walk_port(PortContext& context, USBPortRecord& port, USBPortRecord& fresh) {
  context.state.port_record_count = 0;
  fresh = USBPortRecord{};
  const int error = PortWalker(context.backend, context.state, &fresh, 1, nullptr)
                        .walk_hub(std::string(field_view(port.hubPath)), port.portNumber);
  if (error != 0) {
    trace::debug(texts::kEnumerateHubFail);
  } else {
    port.speed = fresh.speed;
    std::copy(std::begin(fresh.serialNumber), std::end(fresh.serialNumber), port.serialNumber);
  }
  if (fresh.valid != port.valid || error != 0) {
    port.valid = fresh.valid;
    port.changed = 1;
    if (error != 0) {
      port.valid = 0;
      return 0;
    }
  }
  return std::nullopt;
}

// The fresh record replaces the caller's, which keeps where it sits in the
// tree: the walk of one port does not see the levels above.
int32_t refresh(PortContext& context, USBPortRecord& port, USBPortRecord& fresh) {
  std::vector<DiskRecord> disks(kPortDiskTableSize);
  if (context.scan_disks(disks.data()) == 0 ||
      match_port_to_disk(fresh, disks.data()) != kPortMatched) {
    lost(port);
    return 0;
  }
  fresh.portsWalked = port.portsWalked;
  fresh.hubDepth = port.hubDepth;
  std::copy(std::begin(port.portPath), std::end(port.portPath), fresh.portPath);
  port = fresh;
  port.diskName = port.disk.interfaceName;
  port.changed = 1;
  return 1;
}

}  // namespace

int32_t poll_port(PortContext& context, USBPortRecord& port) {
  const platform::devices::TopologyHold hold(context.backend);
  USBPortRecord fresh;
  if (const auto ended = walk_port(context, port, fresh))
    return *ended;
  const uint8_t check = check_result(context, port, fresh);
  trace::debugf(texts::kCheckResult, check);
  if (same_driver_key(port, fresh) && (virtual_disk(port.disk) || has_letter(port.disk)) &&
      media_check(context, port, fresh))
    return 1;
  if (fresh.valid == 0)
    return 1;
  return refresh(context, port, fresh);
}

int32_t poll_port_ex(PortContext& context, USBPortRecord& port, uint8_t check_mask) {
  const platform::devices::TopologyHold hold(context.backend);
  USBPortRecord fresh;
  if (const auto ended = walk_port(context, port, fresh))
    return *ended;
  const uint8_t check = check_result(context, port, fresh);
  if (check_mask & kDriverKeyChanged)
    trace::debug(field_view(port.driverKeyName));
  trace::debugf(texts::kCheckResultConfig, check, check_mask);
  if (check_mask & kDriverKeyChanged)
    trace::debug(field_view(fresh.driverKeyName));

  if (check & check_mask)
    return fresh.valid == 0 ? 1 : refresh(context, port, fresh);
  if (check_mask & kNoRefresh)
    return 1;
  if (fresh.valid == 0)
    return 1;
  std::vector<DiskRecord> disks(kPortDiskTableSize);
  const int32_t result = context.scan_disks(disks.data());
  if (match_port_to_disk(fresh, disks.data()) != kPortMatched) {
    lost(port);  // the record keeps the disk it had
    return 0;
  }
  std::copy(std::begin(fresh.manufacturer), std::end(fresh.manufacturer), port.manufacturer);
  std::copy(std::begin(fresh.product), std::end(fresh.product), port.product);
  port.disk = fresh.disk;
  port.diskIndex = fresh.diskIndex;
  port.diskName = port.disk.interfaceName;
  for (const DiskRecord& disk : disks) {
    if (field_view(disk.interfaceName) == field_view(port.disk.interfaceName)) {
      port.disk.driveLetters[0] = disk.driveLetters[0];
      break;
    }
  }
  return result;
}

}  // namespace osprey::discovery
