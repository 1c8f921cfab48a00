/*
 * Implements the ports, ports --watch and hubs commands on top of a ComponentSession. run_ports
 * fills a fixed table of drive records from EnumerateScanUSBPort and reads the hub tree with
 * read_port_tree. It then matches each tree port to a valid record by port number and hub path, so
 * the drive's details print beside its port as indented text or as one JSON object.
 * run_ports_watch keeps the valid records of a first enumeration and, once a second, polls each
 * one to report removals and driver key changes, drops the records that went invalid, and adds new
 * ports found by a fresh enumeration. SIGINT and SIGTERM set a flag that ends the loop. run_hubs
 * prints the component's hub records with their per-slot port notes.
 */
#include "tools/osprey/port_commands.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/port_tree.h"

namespace osprey::tool {
namespace {

using nlohmann::json;

// Size of the record table handed to EnumerateScanUSBPort; the vector is value-initialized to this
// many entries before the call.
constexpr int kPortRecords = 32;
constexpr int kHubRecords = 32;
// The watch waits this long between rounds; wait_a_second splits it into kSleepStepMs steps and
// checks the interrupt flag between them, so Ctrl+C ends a wait within about 100 ms instead of a
// full second.
constexpr uint32_t kPollIntervalMs = 1000;
constexpr uint32_t kSleepStepMs = 100;
// Which check results refresh a watched record: all three.
constexpr uint8_t kWatchMask = 0x07;

// Written only by on_interrupt; volatile sig_atomic_t lets the write from the signal handler be
// seen by the watch loop and wait_a_second.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) {
  interrupted = 1;
}

// Fixed char fields need not end in a NUL: strnlen caps the length at N, so the string stops at
// the first NUL or at the field's end. A 4-byte field holding "ABCD" with no NUL gives "ABCD".
template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Four zero-padded lowercase hex digits: 0x1A2B gives "1a2b" and 0x12 gives "0012". The 8-byte
// buffer holds the digits and the NUL.
std::string hex4(uint16_t value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", value);
  return digits;
}

std::string vid_pid(uint16_t vendor_id, uint16_t product_id) {
  return hex4(vendor_id) + ":" + hex4(product_id);
}

// result keeps EnumerateScanUSBPort's return value; run_ports treats 0 as a failed enumeration.
struct PortTable {
  std::vector<USBPortRecord> records = std::vector<USBPortRecord>(kPortRecords);
  int32_t result = 0;
};

PortTable enumerate(IOspreyCtrl& ctrl) {
  PortTable table;
  table.result = ctrl.EnumerateScanUSBPort(table.records.data());
  return table;
}

// Linear search for the first record with valid == 1 whose port number and hub path equal the
// node's. nullptr means the port holds none of the enumerated drives, so callers leave out the
// "drive" member or the bracketed text.
const USBPortRecord* drive_on(const PortTable& table, const PortNode& node) {
  for (const USBPortRecord& record : table.records) {
    if (record.valid == 1 && record.portNumber == node.port &&
        text(record.hubPath) == node.hub_path)
      return &record;
  }
  return nullptr;
}

// "letter" is an empty string when the first drive letter byte is 0.
json drive_json(const USBPortRecord& record) {
  return {
      {"disk_index", record.diskIndex},
      {"letter", record.disk.driveLetters[0] ? std::string(1, record.disk.driveLetters[0]) : ""},
      {"vendor_id", hex4(record.idVendor)},
      {"product_id", hex4(record.idProduct)},
      {"speed", speed_name(record.speed)},
      {"serial", text(record.serialNumber)},
      {"disk", text(record.disk.interfaceName)}};
}

std::string drive_text(const USBPortRecord& record) {
  const char letter = record.disk.driveLetters[0];
  return "[disk " + std::to_string(record.diskIndex) + ", " +
         (letter ? std::string(1, letter) + ":" : std::string("no letter")) + ", " +
         vid_pid(record.idVendor, record.idProduct) + ", " + speed_name(record.speed) +
         " speed, serial " + (record.serialNumber[0] ? text(record.serialNumber) : "-") + "]";
}

// Recurses into each hub's own ports. Unlike print_ports, an empty port (status 0) still gets an
// entry, holding only its port and status.
json ports_json(const std::vector<PortNode>& ports, const PortTable& table) {
  json list = json::array();
  for (const PortNode& node : ports) {
    json entry = {{"port", node.port}, {"status", node.status}};
    if (node.status != 0) {
      entry["vendor_id"] = hex4(node.vendor_id);
      entry["product_id"] = hex4(node.product_id);
      entry["speed"] = speed_name(node.speed);
      entry["hub"] = node.hub;
    }
    if (node.hub) {
      entry["path"] = node.child_hub_path;
      entry["ports"] = ports_json(node.ports, table);
    }
    if (const USBPortRecord* drive = drive_on(table, node))
      entry["drive"] = drive_json(*drive);
    list.push_back(entry);
  }
  return list;
}

// Like "lsusb -t": one line per occupied port, hubs indented below.
void print_ports(const std::vector<PortNode>& ports, const PortTable& table, int depth) {
  // Empty ports are skipped, and so are the hubs below them, because recursion happens only for
  // printed nodes.
  for (const PortNode& node : ports) {
    if (node.status == 0)
      continue;
    // Four spaces per level. Root ports are printed at depth 1, so they sit under the "/:" line of
    // their root hub.
    std::string line(4 * depth, ' ');
    line += "|__ Port " + std::to_string(node.port) + ": " +
            vid_pid(node.vendor_id, node.product_id) + (node.hub ? " hub" : "") + ", " +
            speed_name(node.speed) + " speed";
    if (node.hub)
      line += ", " + std::to_string(node.ports.size()) + " ports";
    // Status 1 is not printed; any other nonzero status is shown as its number.
    if (node.status != 1)
      line += ", connection status " + std::to_string(node.status);
    if (const USBPortRecord* drive = drive_on(table, node))
      line += "  " + drive_text(*drive);
    std::printf("%s\n", line.c_str());
    print_ports(node.ports, table, depth + 1);
  }
}

// In text mode the event name is padded to 12 columns. stdout is flushed after every event so that
// a pipe reading the watch sees each line at once.
void report(bool as_json, const char* event, const USBPortRecord& record) {
  if (as_json) {
    json line = drive_json(record);
    line["event"] = event;
    line["hub"] = text(record.hubPath);
    line["port"] = record.portNumber;
    print_json_line(line);
  } else {
    std::printf("%-12s port %u of %s  %s\n", event, record.portNumber, text(record.hubPath).c_str(),
                drive_text(record).c_str());
  }
  std::fflush(stdout);
}

// A port is identified only by its number and hub path; the driver key and serial play no part.
bool same_port(const USBPortRecord& a, const USBPortRecord& b) {
  return a.portNumber == b.portNumber && text(a.hubPath) == text(b.hubPath);
}

void wait_a_second() {
  for (uint32_t slept = 0; slept < kPollIntervalMs && !interrupted; slept += kSleepStepMs)
    platform::clock::sleep_ms(kSleepStepMs);
}

}  // namespace

// Exit status is kExitOk only when the enumeration returned nonzero and every root hub was read.
// Each failure cause goes to standard error after the tree.
int run_ports(bool as_json) {
  auto session = ComponentSession::start();
  if (!session)
    return kExitCannotLoad;
  // The topology hold is taken before the enumeration and the tree walk and lasts until the
  // function returns.
  const platform::devices::TopologyHold hold(*platform::devices::current());
  const PortTable table = enumerate(session->ctrl());
  const std::vector<RootHubNode> roots = read_port_tree();
  if (as_json) {
    json hubs = json::array();
    for (const RootHubNode& root : roots)
      hubs.push_back(
          {{"hub", root.path}, {"error", root.error}, {"ports", ports_json(root.ports, table)}});
    print_json({{"root_hubs", hubs}, {"result", table.result}});
  } else {
    for (const RootHubNode& root : roots) {
      std::printf("/:  %s, %zu ports%s\n", root.path.c_str(), root.ports.size(),
                  root.error ? " (cannot be read)" : "");
      print_ports(root.ports, table, 1);
    }
  }
  bool incomplete = false;
  for (const RootHubNode& root : roots)
    incomplete = incomplete || root.error != 0;
  if (incomplete)
    std::fprintf(stderr, "osprey: a hub could not be read; the tree above is incomplete\n");
  if (table.result == 0)
    std::fprintf(stderr,
                 "osprey: the enumeration found no disk that answers, or a hub "
                 "could not be walked\n");
  return table.result != 0 && !incomplete ? kExitOk : kExitFailed;
}

int run_ports_watch(bool as_json) {
  auto session = ComponentSession::start();
  if (!session)
    return kExitCannotLoad;
  IOspreyCtrl& ctrl = session->ctrl();
  std::vector<USBPortRecord> known;
  // The starting set holds only the records marked valid. Each record's index in known is passed
  // to PollingSingleUSBPortEx as its slot number.
  for (const USBPortRecord& record : enumerate(ctrl).records) {
    if (record.valid == 1)
      known.push_back(record);
  }
  std::fprintf(stderr, "osprey: watching %zu drive port(s) every second; Ctrl+C ends\n",
               known.size());
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  while (!interrupted) {
    wait_a_second();
    if (interrupted)
      break;
    for (size_t i = 0; i < known.size(); ++i) {
      // The record is copied before polling because the call updates known[i] in place; the copy
      // is what gets reported when the drive goes.
      const USBPortRecord before = known[i];
      ctrl.PollingSingleUSBPortEx(&known[i], kWatchMask, static_cast<DWORD>(i));
      // A record that turns invalid is reported as "medium-lost" when its port still shows a
      // nonzero connection status, and as "removed" when the status reads 0 or cannot be read.
      if (before.valid == 1 && known[i].valid == 0)
        report(
            as_json,
            port_status(text(before.hubPath), before.portNumber) != 0 ? "medium-lost" : "removed",
            before);
      else if (known[i].valid == 1 && text(before.driverKeyName) != text(known[i].driverKeyName))
        report(as_json, "changed", known[i]);
    }
    // Invalid records are erased only after the polling loop, so indices stay stable within a
    // round; the next round passes the shifted indices.
    std::erase_if(known, [](const USBPortRecord& record) { return record.valid == 0; });
    // New drives come from a full re-enumeration. A valid record on a port not already in known is
    // added and reported as "arrived".
    for (const USBPortRecord& record : enumerate(ctrl).records) {
      if (record.valid != 1)
        continue;
      bool seen = false;
      for (const USBPortRecord& each : known)
        seen = seen || same_port(each, record);
      if (!seen) {
        known.push_back(record);
        report(as_json, "arrived", record);
      }
    }
  }
  return kExitOk;
}

int run_hubs(bool as_json) {
  auto session = ComponentSession::start();
  if (!session)
    return kExitCannotLoad;
  // Unused entries are recognised by an empty hubPath and skipped.
  std::vector<HubRecord> hubs(kHubRecords);
  const int32_t result = session->ctrl().ScanHub(hubs.data());
  json list = json::array();
  for (const HubRecord& hub : hubs) {
    if (hub.hubPath[0] == '\0')
      continue;
    json notes = json::array();
    std::string note_text;
    // Each hub record has four note slots. Byte 1 is the port number, and 0 marks an empty slot;
    // byte 2 is printed as the status and byte 3 as the speed code.
    for (int slot = 0; slot < 4; ++slot) {
      const BYTE* note = hub.portNotes[slot];
      if (note[1] == 0)
        continue;
      notes.push_back({{"port", note[1]}, {"status", note[2]}, {"speed", speed_name(note[3])}});
      note_text += "\n    port " + std::to_string(note[1]) + ": mass storage, " +
                   speed_name(note[3]) + " speed";
    }
    if (as_json) {
      list.push_back({{"hub", text(hub.hubPath)},
                      {"vendor_id", hex4(hub.idVendor)},
                      {"product_id", hex4(hub.idProduct)},
                      {"parent", text(hub.parentHubPath)},
                      {"port", hub.portNumber},
                      {"parent_ports", hub.portsWalked},
                      {"status", hub.connectionStatus},
                      {"speed", speed_name(hub.speed)},
                      {"notes", notes}});
    } else {
      // The text form lists the hub, then the port it sits on in its parent and that parent's
      // walked port count, then one line per note.
      std::printf("%s  %s, %s speed\n  on port %u of %s (%u ports)%s\n",
                  vid_pid(hub.idVendor, hub.idProduct).c_str(), text(hub.hubPath).c_str(),
                  speed_name(hub.speed), hub.portNumber, text(hub.parentHubPath).c_str(),
                  hub.portsWalked, note_text.c_str());
    }
  }
  if (as_json)
    print_json({{"hubs", list}, {"result", result}});
  if (result == 0)
    std::fprintf(stderr, "osprey: a root hub could not be walked\n");
  // JSON output is printed even when ScanHub returned 0; the exit status then is kExitFailed.
  return result != 0 ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool
