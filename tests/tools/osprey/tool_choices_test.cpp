// The osprey tool's choices before a command runs: which disk a name
// stands for, and whether a command that erases a drive may go on.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/osprey/consent.h"
#include "tools/osprey/device_lookup.h"
#include "tools/osprey/exit_status.h"

namespace {

using osprey::tool::ConsentStep;
using platform::devices::DiskLocation;

// Builds one disk record in which the serial ends the interface name, so a serial can be matched
// as the interface name shows it.
DiskLocation disk(const char* generic, const char* block, const char* port, const char* serial) {
  DiskLocation location;
  location.interface_name = std::string("\\\\?\\usbstor#disk#") + serial;
  location.generic_node = generic;
  location.block_node = block;
  location.port = port;
  location.serial = serial;
  return location;
}

// Two drives, a card reader with two LUNs on one port and serial, and a
// disk without a generic node.
const std::vector<DiskLocation> kDisks = {
    disk("/dev/sg0", "/dev/sdb", "2-1.2", "0123456789AB"),
    disk("/dev/sg1", "/dev/sdc", "2-1.3", "FEDCBA"),
    disk("/dev/sg2", "/dev/sdd", "2-1.4", "READER"),
    disk("/dev/sg3", "/dev/sde", "2-1.4", "READER"),
    disk("", "/dev/sdf", "3-1", "NOGENERIC"),
};

TEST(DeviceLookup, ANameStandsForOneDiskOrIsRefusedWithTheReason) {
  // status and error_part are only checked when node is empty, meaning the name was refused.
  struct Case {
    const char* name;
    const char* node;  // empty: refused
    int status;
    const char* error_part;
  };
  // A port or serial must match in full: "2-1" and "2-1.22" do not match port "2-1.2", and
  // "0123456789A" does not match the 12-character serial. "2-1.4" and "reader" each name both LUN
  // disks of the card reader, so they are a usage error listing both, not a plain failure. "3-1"
  // resolves to the block node because that disk has no generic node.
  const Case cases[] = {
      {"/dev/sg1", "/dev/sg1", 0, ""},
      {"/dev/sdb", "/dev/sdb", 0, ""},  // a node stays what the user gave
      {"/dev/sg9", "/dev/sg9", 0, ""},  // one the machine does not list: opening tells
      {"2-1.2", "/dev/sg0", 0, ""},
      {"2-1.3", "/dev/sg1", 0, ""},
      {"0123456789ab", "/dev/sg0", 0, ""},  // as the interface name shows it
      {"FEDCBA", "/dev/sg1", 0, ""},
      {"3-1", "/dev/sdf", 0, ""},  // no generic node: the disk's
      {"2-1", "", osprey::tool::kExitFailed, "no disk with the serial number or USB port 2-1"},
      {"2-1.22", "", osprey::tool::kExitFailed, "no disk"},
      {"0123456789A", "", osprey::tool::kExitFailed, "no disk"},
      {"", "", osprey::tool::kExitFailed, "no disk"},
      {"2-1.4", "", osprey::tool::kExitUsage,
       "2-1.4 names 2 disks: /dev/sg2 (/dev/sdd, port 2-1.4, serial READER); /dev/sg3"},
      {"reader", "", osprey::tool::kExitUsage, "name one by its node"},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the name under test.
    SCOPED_TRACE(c.name);
    const osprey::tool::DeviceLookup found = osprey::tool::look_up_device(c.name, kDisks);
    EXPECT_EQ(found.node, c.node);
    if (found.node.empty()) {
      EXPECT_EQ(found.status, c.status);
      // error_part only needs to appear somewhere in the message; the full message is printed when
      // it does not.
      EXPECT_NE(found.error.find(c.error_part), std::string::npos) << found.error;
    }
  }
  // A lookup by block node keeps the node the user gave but still finds the disk record, so its
  // port is available.
  EXPECT_EQ(osprey::tool::look_up_device("/dev/sdc", kDisks).disk->port, "2-1.3");
  // A node that no listed disk has is passed through with no disk record; any error is left to the
  // open.
  EXPECT_FALSE(osprey::tool::look_up_device("/dev/sg9", kDisks).disk);
}

TEST(Consent, OnlyARealDriveWithoutYesAsksAndOnlyOnATerminal) {
  struct Case {
    bool simulated, yes, terminal;
    ConsentStep step;
  };
  // Simulated or --yes always goes ahead, whatever the terminal; otherwise the tool asks on a
  // terminal and refuses without one.
  const Case cases[] = {
      {true, false, false, ConsentStep::kGo},  {true, false, true, ConsentStep::kGo},
      {false, true, false, ConsentStep::kGo},  {false, true, true, ConsentStep::kGo},
      {false, false, true, ConsentStep::kAsk}, {false, false, false, ConsentStep::kRefuse},
  };
  for (const Case& c : cases) {
    // Prints the three flags as 0/1 digits, for example "001" for a real drive, no --yes, on a
    // terminal.
    SCOPED_TRACE(testing::Message() << c.simulated << c.yes << c.terminal);
    EXPECT_EQ(osprey::tool::consent_step(c.simulated, c.yes, c.terminal), c.step);
  }
}

TEST(Consent, TheScanErasesWithConfigBits0To3ButNot1AndTheSearchAlsoWithMarkBad) {
  struct Case {
    osprey::tool::Words arguments;
    bool scan_erases, search_destroys;
  };
  // The --config value may be decimal or 0x-prefixed and may come before the node. Any of bits 0,
  // 2 or 3 makes the scan erase: 1, 0x04, 8 and 0xFF do, while 0x72 (only bit 1 among them) does
  // not. --mark-bad makes only the search destructive, and --pairs affects neither.
  const Case cases[] = {
      {{"/dev/sg0"}, false, false},
      {{"/dev/sg0", "--config", "0"}, false, false},
      {{"/dev/sg0", "--config", "0x72"}, false, false},  // bits 1, 4, 5, 6
      {{"/dev/sg0", "--config", "1"}, true, true},
      {{"/dev/sg0", "--config", "0x04"}, true, true},
      {{"/dev/sg0", "--config", "8"}, true, true},
      {{"--config", "0xFF", "/dev/sg0"}, true, true},
      {{"/dev/sg0", "--config"}, false, false},  // no value: the scan refuses it
      {{"/dev/sg0", "--mark-bad"}, false, true},
      {{"/dev/sg0", "--pairs", "2"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(osprey::tool::scan_erases(c.arguments), c.scan_erases);
    EXPECT_EQ(osprey::tool::search_destroys(c.arguments), c.search_destroys);
  }
  // A command with no destroys text never counts as destructive, even with arguments that would
  // erase.
  osprey::tool::CommandSpec command{.name = "scan", .summary = "", .run = nullptr};
  EXPECT_FALSE(osprey::tool::destroys(command, {"/dev/sg0", "--config", "4"}));
  command.destroys = "erases blocks";
  command.destroys_if = osprey::tool::scan_erases;
  // With both a destroys text and a predicate, the predicate decides from the arguments.
  EXPECT_FALSE(osprey::tool::destroys(command, {"/dev/sg0"}));
  EXPECT_TRUE(osprey::tool::destroys(command, {"/dev/sg0", "--config", "4"}));
  command.destroys_if = nullptr;
  // A destroys text without a predicate makes every invocation destructive.
  EXPECT_TRUE(osprey::tool::destroys(command, {"/dev/sg0"}));
}

}  // namespace
