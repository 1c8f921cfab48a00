/*
 * Walks USB hubs from the root hubs down and fills one USBPortRecord per port whose device passes
 * the tests. EnumerateRootHub builds the hub list, EnumerateHubs picks root hubs with
 * walked_root_hub, and walk_hub opens a hub, numbers it and hands its port range to
 * EnumerateHubPorts, which recurses through walk_hub for each hub port. One PortWalkState is
 * shared by every level: hub_depth rises and falls around each descent, and port_record_count
 * names the slot record() fills next. Only keep_or_drop keeps that slot, by advancing the count.
 */
#include "component/discovery/usb_port_walk.h"

#include <algorithm>
#include <cstdio>

#include "component/discovery/disk_names.h"
#include "component/discovery/port_disk_matching.h"
#include "component/discovery/port_walk_texts.h"
#include "component/discovery/usb_hub_queries.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace dev = platform::devices;
namespace trace = platform::trace;

// Failed name requests of one port walk are repeated while the walk has
// made at most this many.
constexpr int kNameAttempts = 3;
constexpr size_t kLongestHubEntry = 255;
// A bcdUSB of exactly 3.0; only this value lifts the record's speed to super speed, so 0x0310
// keeps the speed the hub reported.
constexpr uint16_t kUsb30 = 0x0300;

void trace_name_failure(NameFailure failure) {
  switch (failure) {
    case NameFailure::kFirstRequest:
      trace::debug(texts::kKey1);
      break;
    case NameFailure::kTooShort:
      trace::debug(texts::kKey2);
      break;
    case NameFailure::kTooLong:
      trace::debug(texts::kKey3);
      break;
    case NameFailure::kSecondRequest:
      trace::debug(texts::kKey4);
      break;
    case NameFailure::kNone:
      break;
  }
}

// The device's Enum\USB record, found by its driver key name.
void lookup_enum_record(dev::Backend& backend, const PortConnection& connection,
                        const std::string& driver_key, USBPortRecord& record) {
  // Key names are lowered before the compare, so only a key whose lowered name equals this
  // formatted text exactly is searched.
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, texts::kVidPidKey, connection.vendor_id,
                connection.product_id);
  for (const dev::UsbEnumKey& key : backend.usb_enum_keys()) {
    if (to_lower(key.name) != wanted)
      continue;
    for (const dev::UsbEnumInstance& instance : key.instances) {
      if (instance.driver != driver_key)
        continue;
      if (instance.parent_id_prefix) {
        store_field(record.parentPrefix, *instance.parent_id_prefix);
        store_field(record.serialNumber, "");
      } else {
        store_field(record.parentPrefix, instance.name);
        store_field(record.serialNumber, instance.name);
      }
      store_field(record.symbolicName, instance.symbolic_name.value_or(""));
      return;
    }
    // The search stops at the first key whose name matches, even when none of its instances has
    // this driver key; the record is then left as it was.
    return;
  }
}

// The first language's string when the device gave several; empty when the index did not come
// back.
std::string first_string(const std::vector<PortString>& strings, uint8_t index) {
  for (const PortString& each : strings) {
    if (each.index == index)
      return each.text;
  }
  return {};
}

// The record starts blank at each port; only the path entries of the hub
// levels above stay.
void clear_except_path(USBPortRecord& record) {
  // Kept across the reset, so entries that write_path_entry put into this slot before a descent
  // survive it.
  uint8_t path[sizeof record.portPath];
  std::copy(std::begin(record.portPath), std::end(record.portPath), path);
  record = USBPortRecord{};
  std::copy(std::begin(path), std::end(path), record.portPath);
}

}  // namespace

// An entry holding that hub text is walked only when it also holds its vendor text, whatever the
// general root-hub tests below would say.
bool walked_root_hub(const std::string& entry, bool usb30_only) {
  if (usb30_only)
    return contains(entry, texts::kRootHub30);
  if (contains(entry, texts::kAsmediaHub))
    return contains(entry, texts::kAsmediaVendor);
  if (entry.starts_with(texts::kRootHub20Prefix) || contains(entry, texts::kRootHub30) ||
      contains(entry, texts::kExtendedRootHub))
    return true;
  return std::any_of(std::begin(texts::kOtherRootHubs), std::end(texts::kOtherRootHubs),
                     [&](const char* part) { return contains(entry, part); });
}

std::vector<std::string> EnumerateRootHub(dev::Backend& backend) {
  std::vector<std::string> hubs;
  for (const dev::InterfaceEntry& entry :
       backend.interface_list(dev::InterfaceClass::kHub, dev::kMaxListEntries))
    hubs.push_back(entry.path);
  const auto controllers =
      backend.interface_list(dev::InterfaceClass::kHostController, dev::kMaxListEntries);
  trace::debug(texts::kEnumerateRootHub);
  for (const dev::InterfaceEntry& entry : controllers) {
    OpenedHub controller(backend, entry.path);
    if (!controller.is_open())
      continue;
    trace::debug(texts::kGetRootHubName);
    const std::string name = root_hub_name(controller);
    if (name.empty())
      continue;
    // The lowered name is searched in the entries as they are, so an entry counts as already
    // listed when the name occurs anywhere in it.
    const std::string lowered = to_lower(name);
    const bool listed = std::any_of(hubs.begin(), hubs.end(),
                                    [&](const auto& hub) { return contains(hub, lowered); });
    if (!listed && hubs.size() < dev::kMaxListEntries)
      hubs.push_back((texts::kNewEntryPrefix + name).substr(0, kLongestHubEntry));
  }
  return hubs;
}

PortWalker::PortWalker(dev::Backend& backend, PortWalkState& state, USBPortRecord* ports,
                       int capacity, DiskRecord* disks)
    : backend_(backend), state_(state), ports_(ports), capacity_(capacity), disks_(disks) {}

int PortWalker::EnumerateHubs(const std::vector<std::string>& hubs) {
  trace::debug(texts::kEnumerateHubs);
  int result = 0;
  for (const std::string& entry : hubs) {
    // Only a usb30_only of exactly 1 restricts the choice; extended_root_hub is set per entry
    // because EnumerateHubPorts reads it to relax its tests.
    if (!walked_root_hub(entry, state_.usb30_only == 1))
      continue;
    state_.extended_root_hub = contains(entry, texts::kExtendedRootHub) ? 1 : 0;
    result = walk_hub(entry);
  }
  return result;
}

int PortWalker::walk_hub(const std::string& name, std::optional<uint32_t> port) {
  trace::debug(texts::kSingleHubName);
  trace::debug(name);
  OpenedHub hub(backend_, name);
  if (!hub.is_open()) {
    trace::debug(texts::kCreateHubFail);
    return hub.open_error();
  }
  int count = 0;
  if (const int error = hub_port_count(hub, count); error != 0) {
    trace::debug(texts::kGetHubInfoFail);
    return error;
  }
  // A single-port walk skips the hub numbering and walks the port as its own range, so its path
  // entry and portsWalked carry the port number as the last port.
  if (port)
    return EnumerateHubPorts(hub, name, *port, *port);
  // Each full hub walk takes the next hub_counter value and remembers the jump, subtracted again
  // afterwards: root hub 1 (step 1), first child 2 (step 1, back to 1), second child 3 (step 2,
  // back to 1).
  const int depth = std::min<int>(state_.hub_depth, kDeepestHub);
  ++state_.hub_counter;
  state_.hub_number_steps[depth] =
      static_cast<uint8_t>(state_.hub_counter - state_.current_hub_number);
  state_.current_hub_number = state_.hub_counter;
  const int result = EnumerateHubPorts(hub, name, 1, static_cast<uint32_t>(count));
  state_.current_hub_number =
      static_cast<uint8_t>(state_.current_hub_number - state_.hub_number_steps[depth]);
  return result;
}

USBPortRecord& PortWalker::record() {
  // Once port_record_count reaches capacity_, records go to scratch_, so a full table does not
  // stop the walk.
  return state_.port_record_count < capacity_ ? ports_[state_.port_record_count] : scratch_;
}

// Numbers of 16 and more keep their low four bits: a nibble holds no more.
void PortWalker::write_path_entry(USBPortRecord& record, uint32_t port, uint32_t last) {
  // Two bytes per level from depth 1: depth 2, hub 5, port 3 of 4 gives byte 2 a high nibble of 5
  // and byte 3 the value 0x34. Root hub ports (depth 0) and depth 6 get no entry.
  const int depth = state_.hub_depth;
  if (depth < 1 || depth > kPathDepths)
    return;
  uint8_t& hub_byte = record.portPath[2 * (depth - 1)];
  uint8_t& port_byte = record.portPath[2 * (depth - 1) + 1];
  port_byte = static_cast<uint8_t>((port & 0x0F) << 4 | (last & 0x0F));
  hub_byte = static_cast<uint8_t>((state_.current_hub_number & 0x0F) << 4 | (hub_byte & 0x0F));
}

void PortWalker::keep_or_drop(USBPortRecord& record, uint32_t port, uint8_t connection_speed) {
  // A record cleared here, or left in scratch_, does not advance the count, so the same slot is
  // filled again by the next port. The speed test uses the hub-reported speed, so a bcdUSB 3.0
  // device reported slower is dropped.
  if (disks_) {
    if (match_port_to_disk(record, disks_) != kPortMatched) {
      trace::debugf(texts::kIndexSpeed, static_cast<int>(port), record.speed);
      record = USBPortRecord{};
      return;
    }
    if (state_.usb30_only == 1 && connection_speed != dev::kSpeedSuper) {
      record = USBPortRecord{};
      return;
    }
  }
  if (&record == &scratch_) {
    scratch_ = USBPortRecord{};  // the table is full
    return;
  }
  ++state_.port_record_count;
}

int PortWalker::EnumerateHubPorts(OpenedHub& hub, const std::string& name, uint32_t first,
                                  uint32_t last) {
  trace::debug(texts::kEnumerateHubPorts);
  int result = 0;
  // Counts every hub name request of this range, successes too: hubs on ports 1 to 3 named at once
  // bring it to 3, and a failure at port 4 makes it 4 and ends the range with that error.
  int name_attempts = 0;
  for (uint32_t port = first; port <= last; ++port) {
    USBPortRecord& r = record();
    clear_except_path(r);
    PortConnection connection;
    // A failed query leaves the connection zeroed and its error in result; the port is still
    // judged by that zeroed status.
    if (const int error = port_connection(hub, port, connection); error != 0) {
      trace::debug(texts::kGetPortInfoFail);
      result = error;
    }
    trace::debugf(texts::kPortIndex, static_cast<int>(port), connection.status);
    if (connection.status == dev::kNoDeviceConnected)
      continue;

    if (connection.hub) {
      // A poll looks at its own port only: it never descends into a hub.
      if (!disks_)
        continue;
      PortName hub_name;
      while ((hub_name = port_name(hub, dev::kHubConnectionName, port)).failure !=
             NameFailure::kNone) {
        if (++name_attempts > kNameAttempts)
          return hub_name.error;
      }
      ++name_attempts;
      if (state_.hub_depth >= kDeepestHub)
        continue;
      // Written at the parent's depth before the depth rises; the child's ports reuse this slot
      // while nothing is kept.
      write_path_entry(r, port, last);
      ++state_.hub_depth;
      const int error = walk_hub(texts::kHubPathPrefix + hub_name.name);
      --state_.hub_depth;
      if (error != 0)
        result = error;
      continue;
    }

    const auto configuration = configuration_descriptor(hub, port);
    // Without a configuration descriptor a port goes on only under an extended root hub; without
    // mass storage, only when extended_root_hub is exactly 1.
    if (!configuration && state_.extended_root_hub == 0) {
      trace::debug(texts::kConfigMissing);
      continue;
    }
    trace::debug(texts::kConfigOk);
    if (!(configuration && mass_storage(*configuration)) && state_.extended_root_hub != 1) {
      trace::debug(texts::kNotMassStorage);
      continue;
    }

    const PortName driver_key = port_name(hub, dev::kHubDriverKeyName, port);
    if (driver_key.failure != NameFailure::kNone || driver_key.name.empty()) {
      trace_name_failure(driver_key.failure);
      trace::debug(texts::kNoDriverKey);
      continue;
    }
    lookup_enum_record(backend_, connection, driver_key.name, r);

    // In filter driver mode index 0 is requested too. Strings read here overwrite the serial
    // number lookup_enum_record stored; with no string index, or under an extended root hub, that
    // one stays.
    const bool serial_wanted = connection.serial_index != 0 || state_.filter_driver_mode == 1;
    if (state_.extended_root_hub != 1 &&
        (connection.manufacturer_index != 0 || connection.product_index != 0 ||
         connection.serial_index != 0)) {
      std::vector<uint8_t> indexes;
      if (connection.manufacturer_index != 0)
        indexes.push_back(connection.manufacturer_index);
      if (connection.product_index != 0)
        indexes.push_back(connection.product_index);
      if (serial_wanted)
        indexes.push_back(connection.serial_index);
      const auto strings = string_descriptors(hub, port, indexes);
      // The half-filled slot is not counted and is cleared by the next port.
      if (!strings) {
        trace::debug(texts::kNoStrings);
        continue;
      }
      if (connection.manufacturer_index != 0)
        store_field(r.manufacturer, first_string(*strings, connection.manufacturer_index));
      if (connection.product_index != 0)
        store_field(r.product, first_string(*strings, connection.product_index));
      if (serial_wanted)
        store_field(r.serialNumber, first_string(*strings, connection.serial_index));
    }

    r.idVendor = connection.vendor_id;
    r.idProduct = connection.product_id;
    r.speed = connection.bcd_usb == kUsb30 ? dev::kSpeedSuper : connection.speed;
    trace::debugf(texts::kIndexSpeed, static_cast<int>(port), r.speed);
    store_field(r.hubPath, name);
    write_path_entry(r, port, last);
    r.portsWalked = last;
    r.portNumber = port;
    r.hubDepth = state_.hub_depth;
    r.valid = 1;
    store_field(r.driverKeyName, driver_key.name);
    keep_or_drop(r, port, connection.speed);
  }
  return result;
}

}  // namespace osprey::discovery
