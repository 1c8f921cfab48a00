// The hub and port walk, the polls and the hub listing, through the
// component's methods against simulated machines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "component/frame/module.h"
#include "osprey.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "sim/machine/install.h"
#include "tests/osprey/component_fixture.h"

namespace {

namespace dev = platform::devices;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Every hub path in this file ends in this suffix, and walk_lines keeps any trace line that
// contains it, which is how the hub name lines printed after "Single Hub Name Is:" survive the
// filter.
constexpr char kHubGuid[] = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
// The root hub paths start with "\\?\" and the external hub paths with "\\.\"; the tests compare
// whole strings, so these prefixes must match the component's output exactly.
const std::string kUsb1 = std::string("\\\\?\\usb#root_hub20#usb1") + kHubGuid;
const std::string kUsb2 = std::string("\\\\?\\usb#root_hub30#usb2") + kHubGuid;
const std::string kHighSpeedHub = std::string("\\\\.\\usb#vid_2109&pid_2817#1-1") + kHubGuid;
const std::string kSuperSpeedHub = std::string("\\\\.\\usb#vid_2109&pid_0817#2-1") + kHubGuid;

// Returns a reference into the scenario, so edits made through it change the scenario that is
// later passed to start; it points to the first device on the second root hub and is only valid
// while that scenario lives.
sim::UsbDeviceSpec& super_hub(sim::Scenario& scenario) {
  return scenario.host_controllers[0].root_hubs[1].devices[0];
}

// Returns a copy, so changing the result leaves the scenario's own drive untouched.
sim::UsbDeviceSpec flash_drive(sim::Scenario& scenario) {
  return super_hub(scenario).devices[0];
}

// Another flash drive with its own serial number and disk nodes.
sim::UsbDeviceSpec second_drive(sim::Scenario& scenario, int port, const std::string& serial) {
  // Starts from a copy of the default drive so that only the serial, port and disk nodes differ.
  sim::UsbDeviceSpec drive = flash_drive(scenario);
  drive.port = port;
  drive.serial = serial;
  // The node names follow from the port so that two drives never collide; port 3 gives "sg7",
  // block node "sdf" ('c' + 3) and host 7.
  drive.scsi->generic_node = "sg" + std::to_string(port + 4);
  drive.scsi->block_node = std::string("sd") + static_cast<char>('c' + port);
  drive.scsi->host = port + 4;
  // The copied volume is cleared rather than inherited from the original drive.
  drive.scsi->volume = "";
  return drive;
}

// Each call builds a fresh default scenario and copies its super-speed hub, giving an empty hub
// with the same identity at the given port, independent of any scenario the caller is editing.
sim::UsbDeviceSpec maker_hub(int port) {
  sim::Scenario scenario = sim::default_scenario();
  sim::UsbDeviceSpec hub = super_hub(scenario);
  hub.port = port;
  hub.devices.clear();
  return hub;
}

// The walk's own trace lines, without the disk scan's and the matching's.
std::vector<std::string> walk_lines(const std::vector<std::string>& lines) {
  // A line is kept when it starts with one of these prefixes or contains the hub suffix; every
  // other trace line is dropped before the comparison.
  static const char* const kStarts[] = {"CALL ",     "Single Hub", "EnumerateHubPorts",
                                        "PortIndex", "GetConfig",  "==",
                                        "Index=",    "CK1",        "Key",
                                        "Error1",    "Descs",      "create hub",
                                        "get hub",   "get port"};
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    const bool hub_name = line.find(kHubGuid) != std::string::npos;
    bool ours = hub_name;
    // The loop keeps testing prefixes after a match, but the || stops any further starts_with
    // calls once ours is true.
    for (const char* start : kStarts)
      ours = ours || line.starts_with(start);
    if (ours)
      kept.push_back(line);
  }
  return kept;
}

// Collects the line after each "Single Hub Name Is:" marker, giving the hubs in the order they
// were walked.
std::vector<std::string> walked_hubs(const std::vector<std::string>& lines) {
  std::vector<std::string> hubs;
  // The i + 1 bound means a marker that is the last line adds nothing instead of reading past the
  // end.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "Single Hub Name Is:")
      hubs.push_back(lines[i + 1]);
  }
  return hubs;
}

class UsbPorts : public ::testing::Test {
 protected:
  // The component is released before the simulation, and the new simulation is installed before
  // the component is created, so the component always starts against the scenario given here.
  void start(const sim::Scenario& scenario = sim::default_scenario()) {
    ctrl_.reset();
    simulation_.reset();  // restores the real backends first
    simulation_ = std::make_unique<sim::InstalledSimulation>(sim::Machine::in_memory(scenario));
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
  }

  // Enumerates into a table with one guard record behind it.
  int32_t enumerate() {
    // Fills all 33 records with 0xA5 so that any byte the enumeration leaves alone shows up;
    // record 32 is the guard behind the 32-record table.
    std::memset(table_.data(), 0xA5, sizeof(USBPortRecord) * table_.size());
    return ctrl_->EnumerateScanUSBPort(table_.data());
  }
  // Sums the valid field over the 32 table slots only, so the guard record never counts.
  int kept() const {
    int count = 0;
    for (int i = 0; i < 32; ++i)
      count += table_[i].valid;
    return count;
  }
  // Edits the facts of the running simulation, so start must already have been called.
  void change(const std::function<void(dev::MachineFacts&)>& edit) {
    simulation_->devices().change(edit);
  }
  // Returns the first device with that vendor id and throws when there is none, so a wrong edit
  // ends the test instead of quietly editing nothing.
  dev::UsbDeviceFacts& usb(dev::MachineFacts& facts, uint16_t vendor_id) {
    for (auto& device : facts.usb_devices) {
      if (device.vendor_id == vendor_id)
        return device;
    }
    throw std::runtime_error("no such device");
  }

  // clock_ is declared before scoped_clock_, so it already exists when scoped_clock_ installs it;
  // sleeps made during a test then advance the virtual clock instead of real time.
  platform::clock::VirtualClock clock_;
  platform::clock::ScopedClock scoped_clock_{clock_};
  std::unique_ptr<sim::InstalledSimulation> simulation_;
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  // 32 records for the component plus one guard record.
  std::vector<USBPortRecord> table_ = std::vector<USBPortRecord>(33);
};

TEST_F(UsbPorts, DefaultMachineGivesOneRecordForTheFlashDrive) {
  start();
  ASSERT_EQ(enumerate(), 1);
  const USBPortRecord& port = table_[0];
  EXPECT_EQ(port.idVendor, 0x1209);
  EXPECT_EQ(port.idProduct, 0x0001);
  EXPECT_EQ(port.speed, 3);
  EXPECT_EQ(std::string(port.hubPath), kSuperSpeedHub);
  // portsWalked is the port count of the hub holding the drive, 4 in the default scenario.
  EXPECT_EQ(port.portsWalked, 4u);
  EXPECT_EQ(port.portNumber, 2u);
  EXPECT_EQ(port.hubDepth, 2);
  // usb2 is the third hub walked: depth 1 on its port 1 of 4, then the
  // fourth hub (its own number) on port 2 of 4.
  EXPECT_THAT(port.portPath, ElementsAre(0x30, 0x14, 0x40, 0x24, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(port.valid, 1);
  EXPECT_EQ(port.changed, 0);
  EXPECT_EQ(std::string(port.serialNumber), "0123456789AB");
  EXPECT_EQ(std::string(port.parentPrefix), "0123456789ab");
  EXPECT_THAT(std::string(port.symbolicName), HasSubstr("usb#vid_1209&pid_0001#0123456789ab"));
  EXPECT_EQ(std::string(port.manufacturer), "QRT");
  EXPECT_EQ(std::string(port.product), "Flash Disk");
  EXPECT_THAT(std::string(port.driverKeyName),
              HasSubstr("{36fc9e60-c465-11cf-8056-444553540000}\\002."));
  EXPECT_EQ(port.disk.driveLetters[0], 'E');
  const char* const disk_name = port.diskName;  // a packed field: read it by value
  EXPECT_EQ(disk_name, port.disk.interfaceName);
  EXPECT_THAT(std::string(port.disk.interfaceName), HasSubstr("0123456789ab&0"));

  // Records 1 to 31 must come back as all-zero bytes even though enumerate filled them with 0xA5,
  // so the component clears every unused record in the table.
  const USBPortRecord zero{};
  for (int i = 1; i < 32; ++i)
    EXPECT_EQ(std::memcmp(&table_[i], &zero, sizeof zero), 0) << "record " << i;
  // Record 32 lies outside the table and must still hold every 0xA5 byte.
  const auto* guard = reinterpret_cast<const uint8_t*>(&table_[32]);
  for (size_t i = 0; i < sizeof(USBPortRecord); ++i)
    ASSERT_EQ(guard[i], 0xA5) << "written past the table at " << i;
}

TEST_F(UsbPorts, TracesEveryStepOfTheWalkInOrder) {
  start();
  // The capture begins after start, so only lines from the enumeration are collected.
  platform::trace::Capture capture;
  ASSERT_EQ(enumerate(), 1);
  const std::vector<std::string> lines = capture.debug_lines();
  // Makes sure lines[2] exists before it is read.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "------EnumerateScanUSBPort()");
  // The walk is depth-first: a hub found on a port is walked in full before its parent's remaining
  // ports, and each "PortIndexN=" line carries 1 for an occupied port and 0 for an empty one. The
  // device on port 2 of the high-speed hub fails to parse its configuration and adds no record.
  std::vector<std::string> expected = {"CALL EnumerateRootHub()",
                                       "CALL GetRootHubName()",
                                       "CALL EnumerateHubs()",
                                       "Single Hub Name Is:",
                                       kUsb1,
                                       "EnumerateHubPorts()",
                                       "PortIndex1=1",
                                       "Single Hub Name Is:",
                                       kHighSpeedHub,
                                       "EnumerateHubPorts()",
                                       "PortIndex1=0",
                                       "PortIndex2=0",
                                       "PortIndex3=0",
                                       "PortIndex4=0",
                                       "PortIndex2=1",
                                       "GetConfigDescriptor_OK",
                                       "== Parse_ConfigDescriptor Failed! ===",
                                       "PortIndex3=0",
                                       "PortIndex4=0",
                                       "Single Hub Name Is:",
                                       kUsb2,
                                       "EnumerateHubPorts()",
                                       "PortIndex1=1",
                                       "Single Hub Name Is:",
                                       kSuperSpeedHub,
                                       "EnumerateHubPorts()",
                                       "PortIndex1=0",
                                       "PortIndex2=1",
                                       "GetConfigDescriptor_OK",
                                       "Index=2, Speed=3",
                                       "PortIndex3=0",
                                       "PortIndex4=0",
                                       "PortIndex2=0",
                                       "PortIndex3=0",
                                       "PortIndex4=0"};
  EXPECT_THAT(walk_lines(lines), ElementsAreArray(expected));
}

TEST_F(UsbPorts, ForceInUsb30WalksOnlyTheUsb3RootHubAndKeepsSuperSpeedSticks) {
  sim::Scenario scenario = sim::default_scenario();
  // A second drive on port 3 of the super-speed hub, reporting high speed and a USB 2.1 release
  // number.
  sim::UsbDeviceSpec slow = second_drive(scenario, 3, "SLOW00000001");
  slow.speed = sim::UsbSpeed::kHigh;
  slow.bcd_usb = 0x0210;
  super_hub(scenario).devices.push_back(slow);
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  // Without the mode both drives are kept.
  EXPECT_EQ(kept(), 2);

  // The mode stays set on ctrl_, so the next enumeration uses it.
  ctrl_->ForceInUSB30();
  // The capture begins after the first enumeration, so walked_hubs sees only the second walk.
  platform::trace::Capture capture;
  ASSERT_EQ(enumerate(), 1);
  // Only the super-speed drive on port 2 remains, and only usb2 and its hub are walked.
  EXPECT_EQ(kept(), 1);
  EXPECT_EQ(table_[0].portNumber, 2u);
  EXPECT_EQ(table_[0].speed, 3);
  EXPECT_THAT(walked_hubs(capture.debug_lines()), ElementsAre(kUsb2, kSuperSpeedHub));
}

TEST_F(UsbPorts, RootHubNamesChooseWhatIsWalked) {
  struct Case {
    std::string name;
    bool walked;
  };
  // Each name replaces the second root hub's name; true means its hub and drive are walked. The
  // two asmediausbd names differ only in their vendor id, yet one is walked and the other is not.
  const Case cases[] = {
      {"usb#root_hub30#x", true},
      {"qvx_root_hub#1", true},
      {"asmediausbd_hub#vid_040e&x", true},
      {"asmediausbd_hub#vid_1b21&x", false},
      {"tiusbd_hub#1", true},
      {"pci#ven_1033", true},
      {"flusb#1", true},
      {"usb#root_hub_fl30#1", true},
      {"usb#some_other_hub#1", false},
  };
  for (const Case& c : cases) {
    sim::Scenario scenario = sim::default_scenario();
    scenario.host_controllers[0].root_hubs[1].hub_name = c.name;
    start(scenario);
    platform::trace::Capture capture;
    // The result is not checked here; the walked-hub list and the kept count are what vary between
    // the cases.
    enumerate();
    const auto hubs = walked_hubs(capture.debug_lines());
    const bool walked =
        std::find(hubs.begin(), hubs.end(), "\\\\?\\" + c.name + kHubGuid) != hubs.end();
    EXPECT_EQ(walked, c.walked) << c.name;
    // The default drive sits under this root hub, so exactly one record is kept only when the hub
    // is walked.
    EXPECT_EQ(kept(), c.walked ? 1 : 0) << c.name;
  }
}

// Each fault skips the port (or ends the hub), with its trace.
TEST_F(UsbPorts, FailuresSkipThePortWithTheirTrace) {
  struct Case {
    const char* what;
    std::function<void(sim::Scenario&)> setup;
    const char* trace;
    int32_t result;
  };
  // Faults on the port or hub information make enumerate return 0; the other faults still return 1
  // but keep no record.
  const Case cases[] = {
      {"port information",
       [](sim::Scenario& s) {
         s.hub_faults = {{"2-1", "connection_information", 2, 1, {}}};
       },
       "get port info fail", 0},
      {"hub information",
       [](sim::Scenario& s) {
         s.hub_faults = {{"2-1", "node_information", 0, 1, {}}};
       },
       "get hub info fail", 0},
      {"configuration descriptor",
       [](sim::Scenario& s) {
         s.hub_faults = {{"2-1", "descriptor", 2, 1, {}}};
       },
       "CK1, continue", 1},
      {"short configuration descriptor",
       [](sim::Scenario& s) {
         s.hub_faults = {{"2-1", "descriptor", 2, 0, 20u}};
       },
       "CK1, continue", 1},
      {"no driver key", [](sim::Scenario& s) { super_hub(s).devices[0].driver_key = ""; }, "Key1",
       1},
      {"no language list", [](sim::Scenario& s) { super_hub(s).devices[0].languages.clear(); },
       "Descs==NULL, continue", 1},
      {"configuration with a zero-length descriptor",
       [](sim::Scenario& s) {
         // The configuration's total length, 14, covers its own 9 bytes plus the 5 trailing bytes
         // that begin with a zero length.
         super_hub(s).devices[0].descriptors = std::vector<uint8_t>{
             18, 1, 0,  3, 0, 0, 0, 9,    0x09, 0x12, 1, 0, 0, 1, 1, 2, 3, 1,  // device
             9,  2, 14, 0, 1, 1, 0, 0x80, 50,                                  // configuration
             0,  5, 0,  0, 0};                                                 // bLength 0
       },
       "== Parse_ConfigDescriptor Failed! ===", 1},
      {"hub name past its tries",
       [](sim::Scenario& s) {
         // HubNameIsTriedFourTimes uses the same fault with 3 in place of 4 and still finds the
         // drive.
         s.hub_faults = {{"usb2", "connection_name", 1, 4, {}}};
       },
       "PortIndex1=1", 0},
  };
  // Each case starts from a fresh default scenario, so no fault carries over to the next case.
  for (const Case& c : cases) {
    sim::Scenario scenario = sim::default_scenario();
    c.setup(scenario);
    start(scenario);
    platform::trace::Capture capture;
    EXPECT_EQ(enumerate(), c.result) << c.what;
    EXPECT_EQ(kept(), 0) << c.what;
    EXPECT_TRUE(capture.has_debug(c.trace)) << c.what;
  }
}

// The language list's entries start at offset 2, after its length and type:
// each string is asked in each listed language and in nothing else.
TEST_F(UsbPorts, StringsAreAskedInEachListedLanguageOnly) {
  sim::Scenario scenario = sim::default_scenario();
  // 0x0409 is 1033 and 0x0407 is 1031, the numbers that appear in the expected requests below.
  super_hub(scenario).devices[0].languages = {0x0409, 0x0407};
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  std::vector<std::string> asked;
  // Keeps only string descriptor requests (type 3) made to the drive on port 2 of hub 2-1.
  for (const auto& request : simulation_->devices().descriptor_requests()) {
    if (request.hub == "2-1" && request.port == 2 && request.type == 3)
      asked.push_back(std::to_string(request.index) + "/" + std::to_string(request.language) +
                      (request.error == 0 ? "" : " stalled"));
  }
  // Index 0 in language 0 fetches the language list; indices 1 to 3 are then each asked once per
  // listed language and in no other language.
  EXPECT_THAT(asked,
              ElementsAre("0/0", "1/1033", "1/1031", "2/1033", "2/1031", "3/1033", "3/1031"));
}

TEST_F(UsbPorts, HubNameIsTriedFourTimes) {
  sim::Scenario scenario = sim::default_scenario();
  // The same fault with 4 in place of 3 keeps no record, as the "hub name past its tries" case
  // shows.
  scenario.hub_faults = {{"usb2", "connection_name", 1, 3, {}}};
  start(scenario);
  // With this fault the drive is still found and kept.
  EXPECT_EQ(enumerate(), 1);
  EXPECT_EQ(kept(), 1);
}

// A port whose strings cannot be read must not lend its registry facts to
// the next port, which would then match the first port's disk.
TEST_F(UsbPorts, EachPortStartsFromABlankRecord) {
  sim::Scenario scenario = sim::default_scenario();
  sim::UsbDeviceSpec drive = flash_drive(scenario);
  // The ghost is a copy of the drive and so keeps its serial.
  sim::UsbDeviceSpec ghost = drive;  // same serial, no strings, no disk
  ghost.port = 1;
  ghost.product_id = 0x0002;
  ghost.model = "generic";
  ghost.settings = nlohmann::json::object();
  ghost.scsi.reset();
  ghost.languages.clear();
  sim::UsbDeviceSpec stranger = ghost;  // no serial, no registry record, no disk
  stranger.port = 2;
  stranger.product_id = 0x0001;
  stranger.serial = "";
  stranger.manufacturer = "";
  stranger.product = "";
  stranger.enum_record = "missing";
  drive.port = 3;
  // The ghost and the stranger are walked before the real drive, so anything left over from them
  // would reach the drive's port.
  super_hub(scenario).devices = {ghost, stranger, drive};
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  EXPECT_EQ(kept(), 1);
  // Only the real drive on port 3 is kept.
  EXPECT_EQ(table_[0].portNumber, 3u);
}

TEST_F(UsbPorts, RegistryRecordWithoutSerialStringGivesTheInstanceName) {
  sim::Scenario scenario = sim::default_scenario();
  sim::UsbDeviceSpec& drive = super_hub(scenario).devices[0];
  // No serial string index, but the registry's instance is the serial.
  drive.descriptors =
      std::vector<uint8_t>{18, 1, 0, 3, 0, 0, 0, 9, 0x09, 0x12, 1, 0, 0, 1, 0, 2, 0, 1};
  const std::vector<uint8_t> configuration = {9, 2, 32, 0, 1, 1,    0, 0x80, 50, 9,    4,
                                              0, 0, 2,  8, 6, 0x50, 0, 7,    5,  0x81, 2,
                                              0, 4, 0,  7, 5, 0x02, 2, 0,    4,  0};
  // The configuration is appended after the device descriptor, so both live in one descriptor
  // buffer.
  drive.descriptors->insert(drive.descriptors->end(), configuration.begin(), configuration.end());
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  ASSERT_EQ(kept(), 1);
  // The serial is still filled in even though the device descriptor gives no serial string index.
  EXPECT_EQ(std::string(table_[0].serialNumber), "0123456789AB");
  EXPECT_EQ(std::string(table_[0].manufacturer), "");  // index 0: left alone
  EXPECT_EQ(std::string(table_[0].product), "Flash Disk");
}

TEST_F(UsbPorts, BigHubsKeepPortNumbersInTheirNibbles) {
  sim::Scenario scenario = sim::default_scenario();
  super_hub(scenario).ports = 20;
  super_hub(scenario).devices[0].port = 18;
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  // The port path keeps only the low four bits of each number: 18 is 0x12 and 20 is 0x14, leaving
  // 2 and 4.
  EXPECT_EQ(table_[0].portNumber, 18u);
  EXPECT_EQ(table_[0].portsWalked, 20u);
  EXPECT_EQ(table_[0].portPath[3], 0x24);  // 18 and 20, four bits each
  // The path ends at depth 2, so the fifth byte stays zero.
  EXPECT_EQ(table_[0].portPath[4], 0);
}

TEST_F(UsbPorts, DeepChainsStopAtDepthSix) {
  sim::Scenario scenario = sim::default_scenario();
  // Five hubs down from usb2 port 2; a drive on the fifth (depth 6) and
  // another behind a sixth hub (depth 7).
  sim::UsbDeviceSpec chain = maker_hub(2);
  // hub always points into its parent's device list, and new entries are pushed into its own list,
  // so the pointer stays valid.
  sim::UsbDeviceSpec* hub = &chain;
  // chain is the first hub of the chain; this loop adds five more hubs below it, one per level.
  for (int level = 2; level <= 6; ++level) {
    hub->devices.push_back(maker_hub(1));
    hub = &hub->devices.back();
    if (level == 5)
      hub->devices.push_back(second_drive(scenario, 2, "DEPTH6000001"));
  }
  // The depth-7 drive, on port 3 of the sixth and deepest hub.
  hub->devices.push_back(second_drive(scenario, 3, "DEPTH7000001"));
  // The chain goes on port 2 of usb2, beside the super-speed hub on port 1.
  scenario.host_controllers[0].root_hubs[1].devices.push_back(chain);
  start(scenario);
  platform::trace::Capture capture;
  ASSERT_EQ(enumerate(), 1);
  // The default drive and the depth-6 drive are kept; the depth-7 drive is not.
  ASSERT_EQ(kept(), 2);
  const USBPortRecord& deep = table_[1];
  EXPECT_EQ(deep.hubDepth, 6);
  EXPECT_EQ(std::string(deep.serialNumber), "DEPTH6000001");
  EXPECT_EQ(deep.valid, 1);  // the byte after the path is untouched by depth 6
  // The four default hubs plus five of the six chain hubs are walked; the sixth, at the bound, is
  // not.
  EXPECT_EQ(walked_hubs(capture.debug_lines()).size(), 4u + 5u);
}

TEST_F(UsbPorts, HubNamesThatCycleEndAtTheDepthBound) {
  sim::Scenario scenario = sim::default_scenario();
  sim::UsbDeviceSpec loop = maker_hub(3);
  // The name is the super-speed hub's own path without its prefix and suffix.
  loop.hub_name = "usb#vid_2109&pid_0817#2-1";  // names its own parent
  super_hub(scenario).devices.push_back(loop);
  start(scenario);
  ASSERT_EQ(enumerate(), 1);
  // Only at least one record is required, but the guard record's valid byte must still be 0xA5, so
  // the cycling walk writes nothing past the table.
  EXPECT_GE(kept(), 1);
  EXPECT_EQ(table_[32].valid, 0xA5);
}

class UsbPortPolls : public UsbPorts {
 protected:
  // Every poll test starts from a real enumeration and polls a copy of its first record.
  void SetUp() override {
    start();
    ASSERT_EQ(enumerate(), 1);
    port_ = table_[0];
  }
  USBPortRecord port_{};
};

TEST_F(UsbPortPolls, UnchangedPortLeavesTheRecordAsItWas) {
  const USBPortRecord before = port_;
  platform::trace::Capture capture;
  EXPECT_EQ(ctrl_->PollingSingleUSBPort(&port_), 1);
  EXPECT_TRUE(capture.has_debug("  CheckResult = 0x00"));
  // The record is byte-for-byte unchanged after a poll that finds nothing new.
  EXPECT_EQ(std::memcmp(&before, &port_, sizeof port_), 0);
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&port_, 0x07, 1), 1);
  EXPECT_EQ(port_.changed, 0);
  EXPECT_EQ(port_.valid, 1);
}

TEST_F(UsbPortPolls, UnplugAnotherStickAndLostMediumEachGiveTheirBit) {
  struct Case {
    const char* what;
    std::function<void(dev::MachineFacts&)> edit;
    const char* check;
    int32_t result;
    uint8_t valid;
  };
  // Every case sets changed; unplugging returns 1 with valid 0, a different driver key returns 1
  // with valid 1, and losing the medium returns 0 with valid 0.
  const Case cases[] = {
      {"unplugged",
       [](dev::MachineFacts& facts) {
         std::erase_if(facts.usb_devices, [](auto& d) { return d.vendor_id == 0x1209; });
         facts.disks.clear();
       },
       "  CheckResult = 0x01", 1, 0},
      {"another stick",
       [this](dev::MachineFacts& facts) {
         usb(facts, 0x1209).driver_key = "{36fc9e60-c465-11cf-8056-444553540000}\\002.099";
       },
       "  CheckResult = 0x01", 1, 1},
      {"lost medium", [](dev::MachineFacts& facts) { facts.disks.clear(); }, "  CheckResult = 0x04",
       0, 0},
  };
  const USBPortRecord enumerated = port_;
  for (const Case& c : cases) {
    // Restarting the simulation undoes the previous case's edit, and port_ goes back to the
    // enumerated copy.
    start();
    port_ = enumerated;
    change(c.edit);
    platform::trace::Capture capture;
    EXPECT_EQ(ctrl_->PollingSingleUSBPort(&port_), c.result) << c.what;
    EXPECT_TRUE(capture.has_debug(c.check)) << c.what;
    EXPECT_EQ(port_.changed, 1) << c.what;
    EXPECT_EQ(port_.valid, c.valid) << c.what;
  }
  // After the last case, where the medium is lost, the record still holds the enumerated disk's
  // interface name.
  EXPECT_EQ(std::string(port_.disk.interfaceName), enumerated.disk.interfaceName);
}

TEST_F(UsbPortPolls, NewDriverKeyRefreshesTheRecord) {
  change([this](dev::MachineFacts& facts) { usb(facts, 0x1209).driver_key = "{x}\\002.099"; });
  // The returned record carries the new driver key, and diskName still aliases disk.interfaceName.
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&port_, 0x01, 3), 1);
  EXPECT_EQ(std::string(port_.driverKeyName), "{x}\\002.099");
  const char* const disk_name = port_.diskName;
  EXPECT_EQ(disk_name, port_.disk.interfaceName);
  EXPECT_EQ(port_.hubDepth, 2);
}

TEST_F(UsbPortPolls, ZeroedRecordGivesZero) {
  USBPortRecord zero{};
  platform::trace::Capture capture;
  // A record with no hub path fails both polls with "EnumerateHub fail" and is still marked as
  // changed.
  EXPECT_EQ(ctrl_->PollingSingleUSBPort(&zero), 0);
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&zero, 0xFF, 0), 0);
  EXPECT_TRUE(capture.has_debug("EnumerateHub fail"));
  EXPECT_EQ(zero.changed, 1);
}

TEST_F(UsbPortPolls, ExWithNoMatchKeepsTheDiskCopyAndReportsTheLoss) {
  change([](dev::MachineFacts& facts) { facts.disks.clear(); });
  // With no matching disk the poll returns 0 and marks the loss, but the disk copy keeps its drive
  // letter.
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&port_, 0x00, 2), 0);
  EXPECT_EQ(port_.valid, 0);
  EXPECT_EQ(port_.changed, 1);
  EXPECT_EQ(port_.disk.driveLetters[0], 'E');
}

TEST_F(UsbPortPolls, ExWithMask80ReturnsWithoutScanningDisks) {
  platform::trace::Capture capture;
  // With mask 0x80 the poll returns 1 and traces its own id without starting a disk scan.
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&port_, 0x80, 9), 1);
  EXPECT_TRUE(capture.has_debug("PollingSingleUSBPortEx(9)"));
  EXPECT_TRUE(capture.has_debug("  CheckResult = 0x00, Config = 0x80"));
  EXPECT_FALSE(capture.has_debug("ScanDiskPathBySymbolicName()"));
}

TEST_F(UsbPortPolls, VirtualDiskIsLookedForInTheProductFieldOnly) {
  // "VirtualDis" ends the product field; the "k" is the revision's.
  const char inquiry[] = "QRT     Flash VirtualDisk1.0";
  std::memcpy(port_.disk.inquiry + 8, inquiry, sizeof inquiry - 1);
  // Without a drive letter the poll reports 0x02, unless the product field reads VirtualDisk.
  port_.disk.driveLetters[0] = '\0';
  platform::trace::Capture capture;
  ctrl_->PollingSingleUSBPortEx(&port_, 0x80, 0);
  EXPECT_TRUE(capture.has_debug("  CheckResult = 0x02, Config = 0x80"));

  // Putting VirtualDisk in the product field turns the result back into 0x00.
  std::memcpy(port_.disk.inquiry + 16, "VirtualDisk     ", 16);
  capture.clear();
  ctrl_->PollingSingleUSBPortEx(&port_, 0x80, 0);
  EXPECT_TRUE(capture.has_debug("  CheckResult = 0x00, Config = 0x80"));
}

TEST_F(UsbPortPolls, PollOfAPortThatNowHoldsAHubDoesNotDescend) {
  // The drive's place now reports a hub with four ports.
  change([](dev::MachineFacts& facts) {
    for (auto& device : facts.usb_devices) {
      if (device.vendor_id == 0x1209) {
        device.hub = true;
        device.port_count = 4;
      }
    }
  });
  platform::trace::Capture capture;
  EXPECT_EQ(ctrl_->PollingSingleUSBPort(&port_), 1);
  EXPECT_EQ(port_.valid, 0);
  EXPECT_EQ(port_.changed, 1);
  // Only the hub holding the port is walked; the poll does not enter the new hub.
  EXPECT_EQ(walked_hubs(capture.debug_lines()).size(), 1u);
}

TEST_F(UsbPortPolls, ExGoesOnAfterTenSecondsAndReleasesNothingItDidNotTake) {
  std::promise<void> locked;
  std::promise<void> release;
  // The holder thread takes the enumeration mutex and keeps it until release is set.
  std::thread holder([&] {
    std::lock_guard guard(osprey::frame::enumeration_mutex());
    locked.set_value();
    release.get_future().wait();
  });
  // Waits until the lock is really held, so the poll below has to wait for it.
  locked.get_future().wait();
  const uint64_t before = clock_.slept_ms();
  EXPECT_EQ(ctrl_->PollingSingleUSBPortEx(&port_, 0x80, 1), 1);
  // The poll gives up on the mutex after at least 10000 ms of virtual sleep and still returns 1.
  EXPECT_GE(clock_.slept_ms() - before, 10000u);
  // try_lock fails, so the poll did not unlock the holder's mutex.
  EXPECT_FALSE(osprey::frame::enumeration_mutex().try_lock());  // still the holder's
  release.set_value();
  holder.join();
}

TEST_F(UsbPorts, ScanHubListsTheMakersHubsWithTheirPortNotes) {
  start();
  // 33 records filled with 0xA5, as in enumerate, so record 32 acts as a guard.
  std::vector<HubRecord> hubs(33);
  std::memset(hubs.data(), 0xA5, sizeof(HubRecord) * hubs.size());
  platform::trace::Capture capture;
  ASSERT_EQ(ctrl_->ScanHub(hubs.data()), 1);
  EXPECT_EQ(capture.debug_lines().front(), "ScanHub()");
  EXPECT_EQ(capture.debug_lines().back(), "ScanHub_End()");
  EXPECT_EQ(std::string(hubs[0].parentHubPath), kUsb1);
  EXPECT_EQ(std::string(hubs[0].hubPath), kHighSpeedHub);
  EXPECT_EQ(hubs[0].idProduct, 0x2817);
  EXPECT_EQ(hubs[0].speed, 2);
  EXPECT_EQ(std::string(hubs[1].parentHubPath), kUsb2);
  EXPECT_EQ(std::string(hubs[1].hubPath), kSuperSpeedHub);
  EXPECT_EQ(hubs[1].portsWalked, 4);
  EXPECT_EQ(hubs[1].portNumber, 1);
  EXPECT_EQ(hubs[1].connectionStatus, 1);
  EXPECT_EQ(hubs[1].speed, 3);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&hubs[1]);
  // Each port note is 5 bytes; port n's note starts at byte 515 + 5 * (n - 1), so the drive on
  // port 2 starts at 520, and its first two bytes are the hub's port count, 4, and the port, 2.
  EXPECT_THAT(std::vector<uint8_t>(bytes + 520, bytes + 525), ElementsAre(4, 2, 1, 3, 0));
  // An empty hub path marks the end of the list after the two external hubs.
  EXPECT_EQ(hubs[2].hubPath[0], 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&hubs[32])[0], 0xA5);

  HubRecord polled = hubs[1];
  EXPECT_EQ(ctrl_->PollingHubPort(&polled), 1);
  // Polling an unchanged hub returns the record byte-for-byte unchanged.
  EXPECT_EQ(std::memcmp(&polled, &hubs[1], sizeof polled), 0);
  change([](dev::MachineFacts& facts) {
    // Removes the super-speed hub and every device below it.
    std::erase_if(facts.usb_devices, [](auto& d) { return d.sysfs_name.starts_with("2-1"); });
  });
  EXPECT_EQ(ctrl_->PollingHubPort(&polled), 1);
  EXPECT_EQ(polled.connectionStatus, 0);
  EXPECT_EQ(polled.changed, 1);
}

TEST_F(UsbPorts, ScanHubNotesOnlyPortsOneToFour) {
  sim::Scenario scenario = sim::default_scenario();
  super_hub(scenario).ports = 6;
  super_hub(scenario).devices[0].port = 5;
  super_hub(scenario).devices.push_back(second_drive(scenario, 4, "LAST0NOTED"));
  start(scenario);
  std::vector<HubRecord> hubs(32);
  ASSERT_EQ(ctrl_->ScanHub(hubs.data()), 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&hubs[1]);
  // Port 4's note is the last place (bytes 530 to 534); port 5 has none, so
  // every other note and the byte after them stay zero.
  std::vector<uint8_t> expected(536 - 515, 0);
  // The first two bytes are the port count, 6, and the port, 4, as in the default scenario's note
  // {4, 2, ...}.
  const uint8_t port_4_note[] = {6, 4, 1, 3};
  std::copy(std::begin(port_4_note), std::end(port_4_note), expected.begin() + (530 - 515));
  EXPECT_THAT(std::vector<uint8_t>(bytes + 515, bytes + 536), ElementsAreArray(expected));
  EXPECT_EQ(hubs[1].idProduct, 0x0817);
}

}  // namespace
