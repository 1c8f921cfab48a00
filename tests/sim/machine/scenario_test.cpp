/*
 * Tests the scenario format, which is JSON read by scenario_from_json and written by
 * scenario_to_json. The round-trip tests convert JSON into a scenario and back, and require the
 * second output to equal the first, so every key survives. The remaining tests check accepted
 * input forms, the defaults filled in for missing keys, and the error messages for rejected input.
 * Those messages give the key's full path, suggest a close match for a misspelt key, and report
 * duplicate keys and node names used twice.
 */
#include "sim/machine/scenario.h"

#include "common/json/checked_reader.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(Scenario, DefaultMachineSurvivesJsonRoundTrip) {
  json first = sim::scenario_to_json(sim::default_scenario());
  json second = sim::scenario_to_json(sim::scenario_from_json(first));
  EXPECT_EQ(first, second);
  // Identifiers are written back as hex text, whatever form they were read in.
  EXPECT_EQ(first["host_controllers"][0]["root_hubs"][0]["devices"][1]["vendor_id"], "0x2109");
}

TEST(Scenario, DisksVolumesAndVetoesSurviveJsonRoundTrip) {
  // One USB device carries a CD-ROM unit with a single volume letter, and one SCSI disk lists two
  // volumes, one of them with an empty letter.
  json text = {
      {"format", 1},
      {"host_controllers",
       {{{"root_hubs",
          {{{"bus", 1},
            {"devices",
             {{{"port", 1},
               {"vendor_id", 1},
               {"product_id", 2},
               {"eject_veto", 6},
               {"scsi",
                {{"type", "cdrom"}, {"lun", 1}, {"vendor_tag", ""}, {"volume", "F"}}}}}}}}}}}},
      {"scsi_disks",
       {{{"generic_node", "sg1"},
         {"block_node", "sda"},
         {"partition_table", "gpt"},
         {"disk_signature", "0x12345678"},
         {"volumes", {{{"letter", "C"}, {"mount_point", "/"}}, {{"letter", ""}}}}}}}};
  const sim::Scenario scenario = sim::scenario_from_json(text);
  const auto& device = scenario.host_controllers[0].root_hubs[0].devices[0];
  EXPECT_EQ(device.eject_veto, 6u);
  EXPECT_EQ(device.scsi->type, sim::ScsiType::kCdRom);
  EXPECT_EQ(device.scsi->lun, 1);
  EXPECT_EQ(device.scsi->vendor_tag, "");
  // A single "volume" key becomes a one-entry volume list.
  ASSERT_EQ(device.scsi->all_volumes().size(), 1u);
  EXPECT_EQ(device.scsi->all_volumes()[0].letter, "F");
  ASSERT_EQ(scenario.scsi_disks.size(), 1u);
  const sim::ScsiSpec& disk = scenario.scsi_disks[0];
  EXPECT_EQ(disk.partition_table, sim::PartitionTable::kGpt);
  EXPECT_EQ(disk.disk_signature, 0x12345678u);
  ASSERT_EQ(disk.all_volumes().size(), 2u);
  EXPECT_EQ(disk.all_volumes()[0].mount_point, "/");
  // Writing, reading and writing again must give the same JSON as the first write, so the writer's
  // output is valid reader input.
  EXPECT_EQ(sim::scenario_to_json(sim::scenario_from_json(sim::scenario_to_json(scenario))),
            sim::scenario_to_json(scenario));
}

TEST(Scenario, HubAndPortKeysSurviveJsonRoundTrip) {
  json text = {
      {"format", 1},
      {"host_controllers",
       {{{"root_hubs",
          {{{"bus", 1},
            {"ports", 20},
            {"hub_name", "qvx_root_hub#1"},
            {"devices",
             {{{"port", 17},
               {"vendor_id", 1},
               {"product_id", 2},
               {"connection_status", 2},
               {"languages", {"0x0409", 0x0407}},
               {"descriptors", "12 01 00 02"},
               {"driver_key", ""},
               {"enum_record", "partial"}}}}}}}}}},
      {"hub_faults",
       {{{"hub", "usb1"}, {"request", "descriptor"}, {"port", 17}, {"fail", 2}, {"short", 9}}}}};
  const sim::Scenario scenario = sim::scenario_from_json(text);
  const auto& root = scenario.host_controllers[0].root_hubs[0];
  EXPECT_EQ(root.ports, 20);
  EXPECT_EQ(root.hub_name, "qvx_root_hub#1");
  const auto& device = root.devices[0];
  EXPECT_EQ(device.connection_status, 2u);
  EXPECT_EQ(device.languages, (std::vector<uint16_t>{0x0409, 0x0407}));
  EXPECT_EQ(device.descriptors, (std::vector<uint8_t>{0x12, 0x01, 0x00, 0x02}));
  EXPECT_EQ(device.driver_key, "");
  EXPECT_EQ(device.enum_record, "partial");
  ASSERT_EQ(scenario.hub_faults.size(), 1u);
  EXPECT_EQ(scenario.hub_faults[0].fail, 2);
  EXPECT_EQ(scenario.hub_faults[0].short_answer, 9u);
  EXPECT_EQ(sim::scenario_to_json(sim::scenario_from_json(sim::scenario_to_json(scenario))),
            sim::scenario_to_json(scenario));
}

TEST(Scenario, LineKeysSurviveJsonRoundTrip) {
  const json text =
      json::parse(R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
      {"port": 1, "vendor_id": 1, "product_id": 1, "line": {"wait": true, "unplug_after_ms": 400,
       "faults": [{"fault": "check_condition", "command": "block_status", "at": 3, "count": 9},
                  {"fault": "wrong_status", "command": "register_write", "register": "0x001C"}]}}]}]}]})");
  const sim::Scenario again =
      sim::scenario_from_json(sim::scenario_to_json(sim::scenario_from_json(text)));
  const auto& line = again.host_controllers[0].root_hubs[0].devices[0].line;
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->wait);
  EXPECT_EQ(line->unplug_after_ms, 400u);
  ASSERT_EQ(line->faults.size(), 2u);
  EXPECT_EQ(line->faults[0].kind, sim::storage::FaultKind::kCheckCondition);
  EXPECT_EQ(line->faults[0].only, sim::storage::CommandKind::kBlockStatus);
  EXPECT_EQ(line->faults[0].at, 3u);
  EXPECT_EQ(line->faults[0].count, 9u);
  // A fault without a "register" key leaves the optional address empty.
  EXPECT_FALSE(line->faults[0].register_address);
  EXPECT_EQ(line->faults[1].register_address, 0x001C);
}

TEST(Scenario, IdsAcceptNumbersAndHexText) {
  json text = {
      {"format", 1},
      {"host_controllers",
       {{{"root_hubs",
          {{{"bus", 3},
            {"devices", {{{"port", 1}, {"vendor_id", "0x17ef"}, {"product_id", 29201}}}}}}}}}}};
  sim::Scenario scenario = sim::scenario_from_json(text);
  const auto& device = scenario.host_controllers[0].root_hubs[0].devices[0];
  EXPECT_EQ(device.vendor_id, 0x17EF);
  EXPECT_EQ(device.product_id, 0x7211);
  // Missing model and speed keys default to "generic" and high speed.
  EXPECT_EQ(device.model, "generic");
  EXPECT_EQ(device.speed, sim::UsbSpeed::kHigh);
}

TEST(Scenario, NodeNamesAndPciSlotsThatAreNoPathsAreTaken) {
  // Upper- and lower-case hex in a PCI slot, and dots inside node names, are accepted as long as
  // no path is formed.
  const sim::Scenario scenario = sim::scenario_from_json(common::json::parse_json_bounded(
      R"({"format": 1, "host_controllers": [{"pci_slot": "FFFF:0a:1F.7", "root_hubs": []}],
          "scsi_disks": [{"generic_node": "sg.1", "block_node": "sd.b"}]})"));
  EXPECT_EQ(scenario.host_controllers[0].pci_slot, "FFFF:0a:1F.7");
  EXPECT_EQ(scenario.scsi_disks[0].generic_node, "sg.1");
}

TEST(Scenario, FaultsNameTheKey) {
  struct Case {
    const char* json_text;
    const char* expected;
  };
  // Each entry pairs rejected JSON with text that the error message must contain. The entries
  // cover a wrong format number, hex that is not hex, and 70000, which does not fit 16 bits. Other
  // entries cover an unknown speed, missing required keys, an unknown disk type, bad drive letters
  // and an unknown partition table. The later entries cover misspelt or unknown keys, duplicate
  // keys, slots and node names that form paths, and a block node that two places both claim.
  const Case cases[] = {
      {R"({"format": 2, "host_controllers": []})", "format"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": "0xZZ", "product_id": 1}]}]}]})",
       "vendor_id"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 70000, "product_id": 1}]}]}]})",
       "vendor_id"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "speed": "warp"}]}]}]})",
       "speed"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"devices": []}]}]})", "bus"},
      {R"({"format": 1})", "host_controllers"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"type": "tape"}]})", "type"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"volume": "B"}]})", "drive letter"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"volumes": [{"letter": "EF"}]}]})",
       "drive letter"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"partition_table": "apm"}]})",
       "partition_table"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [{"port": 1, "vendor_id": 1,
          "product_id": 1, "line": {"faults": [{"fault": "no_status", "register": 28}]}}]}]}]})",
       "faults[0].register"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "descriptors": "12 0"}]}]}]})",
       "descriptors"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "enum_record": "some"}]}]}]})",
       "enum_record"},
      {R"({"format": 1, "host_controllers": [], "hub_faults": [{"hub": "2-1", "request": "reset"}]})",
       "request"},
      {R"({"format": 1, "host_controllers": [], "hub_faults": [{"hub": "2-1"}]})", "request"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1,
           "line": {"faults": [{"fault": "melt"}]}}]}]}]})",
       "line.faults[0].fault: unknown value melt"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1,
           "line": {"faults": [{"fault": "time_out", "command": "format"}]}}]}]}]})",
       "line.faults[0].command: unknown value format"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "line": {"wait": 1}}]}]}]})",
       "line.wait"},
      {R"({"host_controllers": []})", "top level: \"format\" is missing"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "speeed": "full"}]}]}]})",
       "unknown key host_controllers[0].root_hubs[0].devices[0].speeed; did you mean "
       "host_controllers[0].root_hubs[0].devices[0].speed?"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "line": {"unplug_afer_ms": 5}}]}]}]})",
       "unknown key host_controllers[0].root_hubs[0].devices[0].line.unplug_afer_ms; did you mean "
       "host_controllers[0].root_hubs[0].devices[0].line.unplug_after_ms?"},
      {R"({"format": 1, "host_controllers": [], "colour": "red"})",
       "unknown key colour (known here: format, host_controllers, hub_faults, scsi_disks)"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "bus": 2}]}]})",
       "duplicate key host_controllers[0].root_hubs[0].bus"},
      {R"({"format": 1, "host_controllers": [{"pci_slot": "0000:00:14.0"},
          {"pci_slot": "0000:00:14.1", "root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "product_id": 2}]}]}]})",
       "duplicate key host_controllers[1].root_hubs[0].devices[0].product_id"},
      {R"({"format": 1, "host_controllers": [{"pci_slot": "../../../tmp/x", "root_hubs": []}]})",
       "host_controllers[0].pci_slot: \"../../../tmp/x\" is not a PCI address"},
      {R"({"format": 1, "host_controllers": [{"pci_slot": "0000:00:14", "root_hubs": []}]})",
       "pci_slot"},
      {R"({"format": 1, "host_controllers": [{"pci_slot": "0000:00:1g.0", "root_hubs": []}]})",
       "pci_slot"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"generic_node": "../../v.txt"}]})",
       "scsi_disks[0].generic_node: \"../../v.txt\" is not a node name"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"block_node": "a/b"}]})",
       "scsi_disks[0].block_node"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"block_node": ""}]})",
       "scsi_disks[0].block_node"},
      {R"({"format": 1, "host_controllers": [], "scsi_disks": [{"block_node": ".."}]})",
       "scsi_disks[0].block_node"},
      {R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
          {"port": 1, "vendor_id": 1, "product_id": 1, "scsi": {"block_node": "sdq"}}]}]}],
          "scsi_disks": [{"generic_node": "sg5", "block_node": "sdq"}]})",
       "scsi_disks[0].block_node: node sdq is used by "
       "host_controllers[0].root_hubs[0].devices[0].scsi.block_node already"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.json_text);
    try {
      // Both parsing and conversion sit inside the try, so a failure at either stage must carry
      // the expected text.
      sim::scenario_from_json(common::json::parse_json_bounded(entry.json_text));
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(entry.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
