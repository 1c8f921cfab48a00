/*
 * Matches one USB port record to an entry of a 32-record disk table through up to three passes,
 * each run only when the one before found nothing. A disk record takes part only when it is
 * present and flagged as an own device. The passes compare the port's parent prefix and serial
 * number with a disk's interface name, and the port's vid/pid text with the disk's hardware
 * identifier. The matcher lower-cases those port fields and every hardware identifier it reads in
 * place. match_port_to_disk then copies the winning record into the port.
 */
#include "component/discovery/port_disk_matching.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "component/discovery/discovery_texts.h"
#include "component/discovery/disk_names.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace trace = platform::trace;

// Built once per matcher from the port's vendor and product ids; snprintf keeps the text to at
// most 31 characters plus the terminator.
std::string vid_pid_text(const USBPortRecord& port) {
  char text[32];
  std::snprintf(text, sizeof text, texts::kVidPid, port.idVendor, port.idProduct);
  return text;
}

bool takes_part(const DiskRecord& disk) {
  return disk.present == 1 && disk.ownDevice == 1;
}

class PortMatcher {
 public:
  PortMatcher(USBPortRecord& port, DiskRecord* disks)
      : port_(port), disks_(disks), vid_pid_(vid_pid_text(port)) {}

  // Returns the first matching table index, or -1 when every pass fails; each later pass runs only
  // on -1.
  int find() {
    int found = parent_pass();
    trace::debug(texts::kParentPassEnd);
    if (found < 0) {
      found = serial_pass();
      trace::debug(texts::kSerialPassEnd);
    }
    if (found < 0) {
      found = uasp_pass();
      trace::debug(texts::kUaspPassEnd);
    }
    return found;
  }

 private:
  std::string_view name(int index) const { return field_view(disks_[index].interfaceName); }
  // Lower-cases the stored identifier itself, so reading it changes the caller's table.
  std::string_view hardware_id(int index) {
    lower_in_place(disks_[index].hardwareId);
    return field_view(disks_[index].hardwareId);
  }
  std::string_view parent() const { return field_view(port_.parentPrefix); }
  std::string_view serial() const { return field_view(port_.serialNumber); }
  // The match's start line, the compared texts, the own flag with the
  // index, and its end line.
  void trace_match(const char* start, int index, std::initializer_list<std::string_view> compared,
                   const char* end) const {
    trace::debug(start);
    for (std::string_view text : compared)
      trace::debug(text);
    trace::debugf(texts::kOwnAndIndex, disks_[index].ownDevice, index);
    trace::debug(end);
  }

  // A record passes when its name passes token_match with the parent prefix and its hardware
  // identifier is empty, contains the port's vid/pid text, or its name contains the CD-ROM text.
  int parent_pass() {
    lower_in_place(port_.parentPrefix);
    for (int i = 0; i < kPortDiskTableSize; ++i) {
      if (!takes_part(disks_[i]) || !token_match(name(i), parent()))
        continue;
      const std::string_view id = hardware_id(i);
      if (!id.empty() && !contains(id, vid_pid_) && !contains(name(i), texts::kCdrom))
        continue;
      trace_match(texts::kStart1, i, {name(i), parent()}, texts::kEnd1);
      return i;
    }
    return -1;
  }

  // Only names that has_real_serial accepts can match. A non-empty serial must pass token_match
  // with the name, and the identifier must contain the vid/pid or the name the CD-ROM text. An
  // empty identifier does not pass on its own here.
  int serial_pass() {
    lower_in_place(port_.serialNumber);
    for (int i = 0; i < kPortDiskTableSize; ++i) {
      if (!takes_part(disks_[i]))
        continue;
      const bool real_serial = has_real_serial(name(i));
      // Read before any check, so every record that takes part has its identifier lower-cased,
      // whether it matches or not.
      const std::string_view id = hardware_id(i);
      if (real_serial) {
        trace::debugf(texts::kSpecialPatch, i);
        trace::debug(name(i));
        trace::debug(serial());
        trace::debug(id);
        trace::debug(texts::kSpecialPatchEnd);
      }
      if (!real_serial || serial().empty() || !token_match(name(i), serial()) ||
          (!contains(id, vid_pid_) && !contains(name(i), texts::kCdrom)))
        continue;
      trace_match(texts::kStart2, i, {name(i), parent()}, texts::kEnd2);
      return i;
    }
    return -1;
  }

  // Runs only with a non-empty parent prefix. The name must contain the SCSI text in lower case,
  // the parent prefix must contain the serial, and the hardware identifier must contain the
  // vid/pid text.
  int uasp_pass() {
    for (int i = 0; i < kPortDiskTableSize && !parent().empty(); ++i) {
      if (!takes_part(disks_[i]) || !contains(to_lower(name(i)), texts::kScsi) ||
          !contains(parent(), serial()) || !contains(hardware_id(i), vid_pid_))
        continue;
      trace_match(texts::kStart3, i, {name(i), parent(), serial()}, texts::kEnd3);
      return i;
    }
    return -1;
  }

  USBPortRecord& port_;
  DiskRecord* disks_;
  const std::string vid_pid_;
};

}  // namespace

int32_t match_port_to_disk(USBPortRecord& port, DiskRecord* disks) {
  // A null table counts as no match and leaves the port untouched.
  if (disks == nullptr)
    return kNoDiskForPort;
  const int found = PortMatcher(port, disks).find();
  if (found < 0)
    return kNoDiskForPort;
  // found is below 32 here, so it fits in a byte.
  port.diskIndex = static_cast<BYTE>(found);
  port.disk = disks[found];
  // The name points at the port's own copy of the record, not into the caller's table.
  port.diskName = port.disk.interfaceName;
  return kPortMatched;
}

}  // namespace osprey::discovery
