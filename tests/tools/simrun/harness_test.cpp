/*
 * Runs the separate node_probe program under a simrun::Harness built on an in-memory sim::Machine
 * and compares what it printed, byte for byte. HarnessTest builds a one-device scenario whose
 * "tiny" factory hands the machine the fixture's own TinyUsbDevice and TinyDisk, so tests can also
 * look inside the models. Probe output goes to a temporary file and is read back as text, and the
 * sysfs files are read straight from the harness's root directory. HarnessLine tests start instead
 * from the default scenario with a JSON line planted on its flash drive, which checks that the
 * planned faults reach the probe and that an unsupported line field is rejected.
 */
#include "tools/simrun/harness.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/json/checked_reader.h"
#include "sim/machine/line_drive.h"
#include "tests/tools/simrun/tiny_models.h"

namespace {

using simrun_test::TinyDisk;
using simrun_test::TinyUsbDevice;

// Runs the probe under `harness`; its output.
std::string run_probe(simrun::Harness& harness, std::vector<std::string> arguments) {
  // Puts the probe program in front of its own arguments.
  arguments.insert(arguments.begin(), NODE_PROBE);
  FILE* output = std::tmpfile();
  // The probe writes into the temporary file's descriptor and must exit with 0.
  EXPECT_EQ(harness.run(arguments, fileno(output)), 0);
  // The probe's writes left the shared file position at the end, so it is rewound before reading
  // back.
  std::rewind(output);
  std::string text;
  char buffer[4096];
  // Reads in 4096-byte pieces until fread returns 0.
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
    text.append(buffer, count);
  std::fclose(output);
  return text;
}

class HarnessTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::ModelFactories factories = sim::default_model_factories();
    // The factory returns the fixture's shared models rather than new ones, so a test sees the
    // state the machine changed, such as device_->stored.
    factories.add("tiny", [this](const sim::UsbDeviceSpec&, const sim::StateDir&) {
      return sim::DeviceModels{device_, disk_, {}};
    });
    sim::UsbDeviceSpec tiny;
    tiny.port = 3;
    tiny.model = "tiny";
    tiny.vendor_id = simrun_test::kTinyVendor;
    tiny.product_id = simrun_test::kTinyProduct;
    tiny.interfaces = {{0x08, 0x06, 0x50, "usb-storage"}};
    // The sg0 and sdb names are the nodes /dev/sg0 and /dev/sdb that the tests open.
    tiny.scsi = sim::ScsiSpec{"sg0", "sdb", "", 0, "QRT", "Tiny", "0001"};
    sim::RootHubSpec root;
    root.bus = 1;
    root.devices = {tiny};
    sim::Scenario scenario;
    scenario.host_controllers = {{"0000:00:14.0", {root}}};
    machine_ = sim::Machine::in_memory(scenario, factories);
    // harness_ is declared after machine_, so it is destroyed first.
    harness_ = std::make_unique<simrun::Harness>(*machine_);
  }

  // Runs the probe under the harness and returns what it printed.
  std::string probe(std::vector<std::string> arguments) {
    return run_probe(*harness_, std::move(arguments));
  }

  // Reads a file under the harness's root directory; a path that cannot be opened yields an empty
  // string.
  std::string read_sys(const std::string& path) {
    std::ifstream in(harness_->root_dir() + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<TinyUsbDevice> device_ = std::make_shared<TinyUsbDevice>();
  std::shared_ptr<TinyDisk> disk_ = std::make_shared<TinyDisk>();
  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<simrun::Harness> harness_;
};

TEST_F(HarnessTest, DescriptorsReadInPiecesWithAPositionPerOpenFile) {
  // The device descriptor comes first as 18 bytes, then the configuration's 8-byte head. Its total
  // length of 18 leaves rest=10, and the next read returns end=0. A second open starts again at
  // the device descriptor.
  EXPECT_EQ(probe({"descriptors", "/dev/bus/usb/001/002"}),
            "device=18 head=8 rest=10 end=0 bytes=120100020000004034127856000100000001"
            "0902120001010080320904000000ff000000 second=120100020000004034127856000100000001\n");
}

TEST_F(HarnessTest, ControlTransfersReachTheModelBothWays) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // Request 0x01 with wValue 0x10 and length 4 returns the counting pattern 10 11 12 13. 0x02
  // stores three bytes, and 0x03 asked for 8 returns only those 3. Unknown requests stall as
  // result -1 with errno 32.
  const Case cases[] = {
      {{"0xC0", "0x01", "0x10", "0", "4"}, "result=4 errno=0 data=10111213 pointer=kept\n"},
      {{"0x40", "0x02", "0", "0", "3", "a1b2c3"}, "result=3 errno=0 data=a1b2c3 pointer=kept\n"},
      {{"0xC0", "0x03", "0", "0", "8"}, "result=3 errno=0 data=a1b2c3 pointer=kept\n"},
      {{"0xC0", "0x7F", "0", "0", "1"}, "result=-1 errno=32 data= pointer=kept\n"},
      // A standard request goes to the model as well.
      {{"0x80", "0x06", "0x0100", "0", "4"}, "result=-1 errno=32 data= pointer=kept\n"},
  };
  for (const auto& entry : cases) {
    std::vector<std::string> arguments{"control", "/dev/bus/usb/001/002"};
    arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
    EXPECT_EQ(probe(arguments), entry.expected) << entry.arguments[1];
  }
  // Reads the model's stored bytes while holding the harness's lock.
  std::lock_guard<std::mutex> guard(harness_->lock());
  EXPECT_EQ(device_->stored, (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
}

TEST_F(HarnessTest, ConnectInfoGivesTheDeviceNumber) {
  // devnum 2 is the device's number on bus 1, as in the node path /dev/bus/usb/001/002.
  EXPECT_EQ(probe({"connectinfo", "/dev/bus/usb/001/002"}), "result=0 devnum=2 slow=0\n");
}

TEST_F(HarnessTest, SgIoCarriesCommandDataAndSenseOnBothNodes) {
  // 1024 hex digits make one 512-byte block, marked at both ends so a shifted or truncated
  // transfer shows.
  std::string block(1024, '0');
  block.replace(0, 8, "deadbeef");
  block.replace(1016, 8, "01020304");
  for (const char* node : {"/dev/sg0", "/dev/sdb"}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(probe({"sg", node, "in", "120000002400", "36"}),
              "result=0 status=0 host=0 driver=0 sense= resid=0 data=0080060" +
                  std::string("21f000000515254202020202054696e79") + std::string(32, '0') +
                  " pointers=kept\n");
    // The write CDB has an odd 21st digit, which from_hex drops. The remaining ten bytes give a
    // WRITE(10) of 1 block at block 3, which the READ(10) below reads back.
    EXPECT_EQ(
        probe({"sg", node, "out", "2a0000000003000001000", "512", block}),
        "result=0 status=0 host=0 driver=0 sense= resid=0 data=" + block + " pointers=kept\n");
    EXPECT_EQ(
        probe({"sg", node, "in", "28000000000300000100", "512"}),
        "result=0 status=0 host=0 driver=0 sense= resid=0 data=" + block + " pointers=kept\n");
    // An unknown opcode ends in check condition (status 2), and sense_len_wr covers the 18-byte
    // sense with asc 0x20.
    EXPECT_EQ(probe({"sg", node, "none", "ff0000000000", "0"}),
              "result=0 status=2 host=0 driver=8 sense=700005000000000a0000000020000000"
              "0000 resid=0 data= pointers=kept\n");
  }
}

TEST_F(HarnessTest, GenericNodeAnswersTheDriverQueries) {
  // All three queries succeed (result 0), and bus and idlun are both 0.
  EXPECT_EQ(probe({"sg-queries", "/dev/sg0"}), "version=0/30536 bus=0/0 idlun=0/0\n");
}

TEST_F(HarnessTest, SysfsDescribesDevicesAndDisks) {
  // 1-3 is bus 1, port 3, where SetUp put the tiny device.
  const std::string device = "/sys/bus/usb/devices/1-3/";
  EXPECT_EQ(read_sys(device + "idVendor"), "1234\n");
  EXPECT_EQ(read_sys(device + "busnum"), "1\n");
  EXPECT_EQ(read_sys(device + "devnum"), "2\n");
  EXPECT_EQ(read_sys(device + "speed"), "480\n");
  EXPECT_EQ(read_sys(device + "version"), " 2.00\n");
  EXPECT_EQ(read_sys(device + "1-3:1.0/bInterfaceClass"), "08\n");
  // 36 bytes: the 18-byte device descriptor followed by the 18-byte configuration.
  EXPECT_EQ(read_sys(device + "descriptors").size(), 36u);
  EXPECT_EQ(read_sys("/sys/bus/usb/devices/usb1/maxchild"), "4\n");
  // 16 matches TinyDisk's 16 blocks of 512 bytes.
  EXPECT_EQ(read_sys("/sys/class/block/sdb/size"), "16\n");
  EXPECT_EQ(read_sys("/sys/class/scsi_generic/sg0/../../model"), "Tiny            \n");
}

// The default machine with `line` (JSON) on its flash drive.
std::unique_ptr<sim::Machine> line_machine(const char* line) {
  sim::Scenario scenario = sim::default_scenario();
  // The flash drive sits behind a hub on the second root hub. The model check below catches a
  // default scenario that has moved it.
  sim::UsbDeviceSpec& drive = scenario.host_controllers[0].root_hubs[1].devices[0].devices[0];
  EXPECT_EQ(drive.model, "flash_drive");
  drive.line = sim::line_from(common::json::CheckedReader(nlohmann::json::parse(line)));
  return sim::Machine::in_memory(scenario);
}

TEST(HarnessLine, FaultsPlannedInTheScenarioHitTheDriveUnderSimrun) {
  auto machine = line_machine(R"({"faults": [{"fault": "check_condition",
      "command": "register_read", "register": "0x2809"}]})");
  simrun::Harness harness(*machine);
  const auto read_register = [&](const char* address) {
    // The register address is spliced into a fixed vendor CDB; read_register keeps only the text
    // before " host=".
    const std::string cdb = std::string("ee010000") + address + "04000100000000000000";
    const std::string out = run_probe(harness, {"sg", "/dev/sg0", "in", cdb, "1"});
    return out.substr(0, out.find(" host="));
  };
  EXPECT_EQ(read_register("2608"), "result=0 status=0") << "another register";
  EXPECT_EQ(read_register("2809"), "result=0 status=2") << "the planned fault";
  // The planned check condition fires on the first read of 0x2809 only; another register is never
  // affected.
  EXPECT_EQ(read_register("2809"), "result=0 status=0") << "once only";
}

TEST(HarnessLine, UnplugAfterIsRefusedNotIgnored) {
  auto machine = line_machine(R"({"unplug_after_ms": 400})");
  try {
    // The Harness constructor must throw a runtime_error naming the field; returning normally is a
    // failure.
    simrun::Harness harness(*machine);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("line.unplug_after_ms"), std::string::npos)
        << error.what();
  }
}

}  // namespace
