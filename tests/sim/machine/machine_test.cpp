/*
 * Tests the simulated machine: the device layout it builds from a scenario, and loading, saving
 * and reloading a machine folder that holds scenario.json and each device's state. The tests also
 * cover scenario edits read back from disk, scenario errors that name the file, and choosing a
 * machine from a setting string. A counting device stands in for the controller model through
 * replaced factories, so persistence can be checked without the controller's own state format.
 */
#include "sim/machine/machine.h"

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "sim/machine/generic_usb_device.h"
#include "sim/px720/px720.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A device whose only state is a counter of control transfers, kept in a
// file in its state folder.
class CountingDevice : public sim::GenericUsbDevice {
 public:
  // A missing or unreadable count file leaves the counter at zero, so a fresh folder starts from
  // nothing.
  CountingDevice(const sim::UsbDeviceSpec& spec, const sim::StateDir& state)
      : GenericUsbDevice(spec), state_(state) {
    if (state_) {
      std::ifstream in(*state_ / "count");
      in >> count_;
    }
  }
  // Every control transfer is counted before the generic device answers it.
  int control(const sim::UsbSetup& setup, uint8_t* data, size_t timeout_ms) override {
    ++count_;
    return GenericUsbDevice::control(setup, data, timeout_ms);
  }
  // Dereferences the state folder, so it may run only when one was given; the factory below
  // installs it only in that case.
  void save() const {
    fs::create_directories(*state_);
    std::ofstream(*state_ / "count") << count_;
  }
  int count() const { return count_; }

 private:
  sim::StateDir state_;
  int count_ = 0;
};

// Starts from the default factories and registers the counting device under "px720", so the
// controller in the default layout is built as a CountingDevice and the tests can cast to it.
sim::ModelFactories counting_factories() {
  sim::ModelFactories factories = sim::default_model_factories();
  factories.add("px720", [](const sim::UsbDeviceSpec& spec, const sim::StateDir& state) {
    auto device = std::make_shared<CountingDevice>(spec, state);
    sim::DeviceModels models{device, nullptr, {}};
    if (state) {
      // The save hook exists only for machines with a state folder; in-memory machines get none,
      // so save() never reaches an empty StateDir.
      models.save = [device] { device->save(); };
    }
    return models;
  });
  return factories;
}

TEST(Machine, DefaultMachineLayout) {
  auto machine = sim::Machine::in_memory();
  struct Expected {
    const char* name;
    int devnum;
    uint16_t vendor_id, product_id;
    const char* sysfs_path;
  };
  // Device numbers restart at 1 on each bus, with the root hub taking 1, and sysfs paths nest each
  // device under its hub.
  const Expected expected[] = {
      {"usb1", 1, 0x1D6B, 0x0002, "/devices/pci0000:00/0000:00:14.0/usb1"},
      {"1-1", 2, 0x2109, 0x2817, "/devices/pci0000:00/0000:00:14.0/usb1/1-1"},
      {"1-2", 3, 0x2109, 0x0102, "/devices/pci0000:00/0000:00:14.0/usb1/1-2"},
      {"usb2", 1, 0x1D6B, 0x0003, "/devices/pci0000:00/0000:00:14.0/usb2"},
      {"2-1", 2, 0x2109, 0x0817, "/devices/pci0000:00/0000:00:14.0/usb2/2-1"},
      {"2-1.2", 3, 0x1209, 0x0001, "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.2"},
  };
  ASSERT_EQ(machine->devices().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& device = machine->devices()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(device.name, expected[i].name);
    EXPECT_EQ(device.devnum, expected[i].devnum);
    EXPECT_EQ(device.spec.vendor_id, expected[i].vendor_id);
    EXPECT_EQ(device.spec.product_id, expected[i].product_id);
    EXPECT_EQ(device.sysfs_path, expected[i].sysfs_path);
    ASSERT_TRUE(device.models.usb);
    // The descriptors come from the model and carry the identity.
    auto descriptor = device.models.usb->device_descriptor();
    ASSERT_EQ(descriptor.size(), 18u);
    // Bytes 8 and 9 of a USB device descriptor hold idVendor, low byte first.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, expected[i].vendor_id);
  }
  sim::MachineDevice* controller = machine->find(0x2109, 0x0102);
  ASSERT_NE(controller, nullptr);
  // The node is built from the bus number (1) and the device number (3), each padded to three
  // digits.
  EXPECT_EQ(controller->node(), "/dev/bus/usb/001/003");
  sim::MachineDevice* drive = machine->find_by_name("2-1.2");
  ASSERT_NE(drive, nullptr);
  ASSERT_TRUE(drive->spec.scsi);
  EXPECT_EQ(drive->spec.scsi->generic_node, "sg0");
  EXPECT_EQ(drive->spec.scsi->volume, "E");
  EXPECT_EQ(drive->spec.serial, "0123456789AB");
}

// The count must make the full trip: three transfers, save() writes the count file, and a second
// load reads it back.
TEST(Machine, FolderKeepsScenarioAndStateFromRunToRun) {
  testing_support::TempFolder dir;
  fs::path folder = dir.path() / "machine";
  {
    auto machine = sim::Machine::load(folder, counting_factories());
    // Loading a folder without a scenario writes the default scenario into it.
    EXPECT_TRUE(fs::exists(folder / "scenario.json"));
    auto* device = machine->find(0x2109, 0x0102);
    uint8_t status[2];
    for (int i = 0; i < 3; ++i) {
      device->models.usb->control({0x80, 0x00, 0, 0, 2}, status, 1000);
    }
    machine->save();
  }
  auto machine = sim::Machine::load(folder, counting_factories());
  auto* device = machine->find(0x2109, 0x0102);
  EXPECT_EQ(static_cast<CountingDevice&>(*device->models.usb).count(), 3);
  EXPECT_EQ(machine->folder(), folder);
}

TEST(Machine, ControllerFlashAndRegistersPersist) {
  testing_support::TempFolder dir;
  const sim::UsbSetup read_version{0xC0, 0xE2, 0x0001, 0x0000, 4};
  // Writes one byte; with index 0x002A and the value's high byte 0xE4, the test later reads it
  // back at register 0x2AE4.
  const sim::UsbSetup write_register{0x40, 0xE0, 0xE402, 0x002A, 1};
  {
    auto machine = sim::Machine::load(dir.path());
    auto& controller = *machine->find(0x2109, 0x0102)->models.usb;
    uint8_t version[4] = {};
    EXPECT_EQ(controller.control(read_version, version, 1000), 4);
    EXPECT_EQ(version[3], 0x01);
    uint8_t value = 0x5A;
    EXPECT_EQ(controller.control(write_register, &value, 1000), 1);
    // The flash moves on to a newer firmware, as a download would leave it.
    static_cast<sim::Px720&>(controller)
        .set_flash(sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02}));
    machine->save();
  }
  // State is stored per device under state/<device name>, here "1-2" for the controller.
  EXPECT_TRUE(fs::exists(dir.path() / "state" / "1-2" / "flash.bin"));
  auto machine = sim::Machine::load(dir.path());
  auto& controller = static_cast<sim::Px720&>(*machine->find(0x2109, 0x0102)->models.usb);
  EXPECT_EQ(controller.reg(0x2AE4), 0x5A);
  uint8_t version[4] = {};
  EXPECT_EQ(controller.control(read_version, version, 1000), 4);
  EXPECT_EQ(version[3], 0x02);
}

TEST(Machine, ControllerSettingsChooseItsFirstFirmware) {
  sim::Scenario scenario = sim::default_scenario();
  // Device 1 on the first root hub is the controller "1-2"; its setting is a dotted version of
  // four two-digit hex fields, which becomes bytes 2 and 3 of the version answer.
  scenario.host_controllers[0].root_hubs[0].devices[1].settings["firmware_version"] = "82.08.07.05";
  auto machine = sim::Machine::in_memory(scenario);
  uint8_t version[4] = {};
  machine->find(0x2109, 0x0102)->models.usb->control({0xC0, 0xE2, 0x0001, 0, 4}, version, 1000);
  EXPECT_EQ(version[2], 0x07);
  EXPECT_EQ(version[3], 0x05);

  // A version that is not four two-digit fields makes the machine fail to build.
  scenario.host_controllers[0].root_hubs[0].devices[1].settings["firmware_version"] = "8.2";
  EXPECT_THROW(sim::Machine::in_memory(scenario), std::runtime_error);
}

TEST(Machine, EditedScenarioIsUsed) {
  testing_support::TempFolder dir;
  std::ofstream(dir.path() / "scenario.json") << R"({"format": 1, "host_controllers": [
      {"pci_slot": "0000:00:0d.0", "root_hubs": [{"bus": 5, "ports": 2, "devices": [
        {"port": 2, "model": "generic", "vendor_id": "0x2109", "product_id": "0x0103",
         "devnum": 9}]}]}]})";
  auto machine = sim::Machine::load(dir.path(), counting_factories());
  // The scenario lists one device, but the machine also counts the root hub, which gives two.
  ASSERT_EQ(machine->devices().size(), 2u);
  EXPECT_EQ(machine->devices()[1].node(), "/dev/bus/usb/005/009");
  // The sysfs path takes its PCI part from pci_slot and "usb5/5-2" from bus 5 and port 2.
  EXPECT_EQ(machine->devices()[1].sysfs_path, "/devices/pci0000:00/0000:00:0d.0/usb5/5-2");
}

TEST(Machine, FaultyScenarioIsRejectedWithItsFileName) {
  // In order: a port beyond the hub's two ports, two devices on one port, an unknown model, a bus
  // used twice, and truncated JSON.
  const char* cases[] = {
      R"({"host_controllers": [{"root_hubs": [{"bus": 1, "ports": 2, "devices": [
          {"port": 3, "vendor_id": 1, "product_id": 1}]}]}]})",
      R"({"host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1},
          {"port": 1, "vendor_id": 1, "product_id": 2}]}]}]})",
      R"({"host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "model": "toaster", "vendor_id": 1, "product_id": 1}]}]}]})",
      R"({"host_controllers": [{"root_hubs": [{"bus": 1}, {"bus": 1}]}]})",
      R"({"host_controllers": [)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    testing_support::TempFolder dir;
    std::ofstream(dir.path() / "scenario.json") << text;
    try {
      sim::Machine::load(dir.path(), counting_factories());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // Whatever the fault, the message must name scenario.json so the user knows which file to
      // fix.
      EXPECT_NE(std::string(error.what()).find("scenario.json"), std::string::npos);
    }
  }
}

TEST(Machine, SettingChoosesTheMachine) {
  // An empty setting selects no machine, while "1" selects an in-memory one with no folder.
  EXPECT_EQ(sim::Machine::from_setting("", counting_factories()), nullptr);
  auto memory = sim::Machine::from_setting("1", counting_factories());
  ASSERT_NE(memory, nullptr);
  EXPECT_FALSE(memory->folder());
  memory->save();  // writes nothing, fails nothing
}

}  // namespace
