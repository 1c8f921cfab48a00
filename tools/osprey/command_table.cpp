#include "tools/osprey/command_table.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "tools/osprey/bridge_commands.h"
#include "tools/osprey/controller_commands.h"
#include "tools/osprey/device_record_commands.h"
#include "tools/osprey/disk_commands.h"
#include "tools/osprey/disk_table_commands.h"
#include "tools/osprey/info_command.h"
#include "tools/osprey/port_commands.h"
#include "tools/osprey/production_commands.h"
#include "tools/osprey/registry_commands.h"
#include "tools/osprey/scan_command.h"
#include "tools/osprey/server_registration.h"
#include "tools/osprey/station_command.h"
#include "tools/osprey/table_commands.h"

namespace osprey::tool {
namespace {

constexpr size_t kAny = SIZE_MAX;

std::optional<std::string> optional_word(const Words& words, size_t index) {
  return index < words.size() ? std::optional(words[index]) : std::nullopt;
}

// The commands that read their own options find --json among their words.
Words with_json(const Words& words, const Options& options) {
  Words all = words;
  if (options.json)
    all.emplace_back("--json");
  return all;
}

std::vector<OptionSpec> joined(std::initializer_list<std::vector<OptionSpec>> parts) {
  std::vector<OptionSpec> all;
  for (const std::vector<OptionSpec>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const OptionSpec kJson{"--json", nullptr,
                       "the result as one JSON object on standard output (with \"format_version\"; "
                       "on a failure an object with \"error\")"};
const OptionSpec kYes{"--yes", nullptr,
                      "go on without asking; a real drive needs it when there is no terminal to "
                      "ask on (simulated drives never ask)"};

const std::vector<OptionSpec> kScanOptions = {
    {"--config", "BITS",
     "the scan's configuration byte, 0-255: bit 0 erases the system blocks, bit 2 the good "
     "blocks, bit 3 blocks of another scrambler setting, bit 4 scans chip 0 only, bit 5 "
     "collects the bad blocks, bit 6 only scans"},
    {"--record", nullptr, "keep the record file BadBlockRec.txt in $QRT_DUMP_DIR"},
    {"--map", "FILE.png",
     "draw the block map as a PNG picture (-: standard output, the report then on standard "
     "error)"},
    kJson,
    {"--blocks", "N", "blocks per chip, a multiple of 512 (default 1024)"},
    {"--pages", "N", "pages per block (default 64)"},
};

const std::vector<OptionSpec> kSortOptions = {
    {"--kind", "mlc|tlc", "MLC or TLC sorting when the flash ID is not recognised"},
    {"--ecc-limit", "N", "the bit errors a block may show in MLC and SLC checks (default 0x20)"},
    {"--tlc-ecc-limit", "N", "the same in TLC checks (default 0x30)"},
    {"--spp", "N", "512-byte sectors per page (default 8)"},
    {"--log", "N", "log block groups per chip that TLC sorting keeps aside (default 4)"},
    {"--free", "N", "free block groups per chip that TLC sorting keeps aside (default 4)"},
    kYes,
};

const std::vector<OptionSpec> kSearchOptions = {
    {"--mode", "N", "the production mode (default 16 on one-plane flash, else 0); 8 is sort's"},
    {"--pairs", "N", "find 2 x N blocks (default 1); 0: one plane pair on every chip"},
    {"--search-blocks", "N", "search among the first N blocks of each chip (default 64)"},
    {"--bit-errors", "N", "the bit errors a block may show in the stress test (default 8)"},
    {"--spp", "N", "512-byte sectors per page (default 8)"},
    {"--mark-bad", nullptr, "mark the blocks that fail the stress test bad on the flash"},
    kYes,
};

const std::vector<OptionSpec> kStationOptions = {
    {"--recipe", "FILE.json", "the recipe: the steps and their parameters (required)"},
    {"--reports", "DIR", "the reports folder (default ./reports)"},
    {"--listen", "ADDR:PORT", "where the port grid page is served (default 127.0.0.1:8086)"},
    {"--again", nullptr, "also run drives whose serial passed before"},
    {"--settle", "SECONDS",
     "end when all drives are done and none arrived for SECONDS (default 10; 0: until Ctrl+C)"},
    kJson,
};

const OptionSpec kGlobalOptions[] = {
    {"--simulate", "[=DIR]", "run against the simulated machine in DIR (default: in memory)"},
    {"--help", nullptr, "show the help (of the command given) and exit"},
    {"--version", nullptr, "show the version and exit"},
};

constexpr char kTableParameters[] =
    "NAME=VALUE: ce, ch, blocks, ppb, spp, planes, mode, log, free, capacity, type, flags,\n"
    "bit-errors (defaults: the simulated drive; ranges: the station recipe's)";

const CommandSpec kCommands[] = {
    {"register",
     "[LIBRARY]",
     "register the component",
     "LIBRARY: the component to register (default: the libosprey.so installed with this\n"
     "program). As root it is registered for every user of the machine.",
     FirstArgument::kLibrary,
     0,
     1,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) {
       return run_server_registration(false, optional_word(a, 0));
     }},
    {"unregister",
     "[LIBRARY]",
     "remove the component's registration",
     "",
     FirstArgument::kLibrary,
     0,
     1,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) {
       return run_server_registration(true, optional_word(a, 0));
     }},
    {"reg",
     "query KEY [/s] | delete KEY [/f]",
     "show a registry key (/s: all under it), or delete one with all under it",
     "",
     FirstArgument::kOther,
     0,
     kAny,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_reg_command(a); }},
    {"info",
     "",
     "create both component objects and show what they are",
     "",
     FirstArgument::kNone,
     0,
     0,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words&, const Options& o) { return run_info(o.json); }},
    {"inquiry",
     "DEVICE",
     "show a disk's INQUIRY data",
     "",
     FirstArgument::kDevice,
     1,
     1,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) { return run_inquiry(a[0], o.json); }},
    {"capacity",
     "DEVICE",
     "show a disk's last block, block length and size",
     "",
     FirstArgument::kDevice,
     1,
     1,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) { return run_capacity(a[0], o.json); }},
    {"read",
     "DEVICE LBA BYTES --out FILE",
     "read BYTES (a multiple of 512) from block LBA",
     "",
     FirstArgument::kDevice,
     1,
     kAny,
     false,
     {{"--out", "FILE",
       "the file to write: a regular file is replaced only once all was read, a FIFO or\n"
       "character device is written in place, - is standard output; nothing else is replaced"}},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) {
       return run_read(a[0], {a.begin() + 1, a.end()}, o.out);
     }},
    {"lunconfig",
     "DEVICE",
     "show the controller's 48-byte LUN configuration",
     "",
     FirstArgument::kDevice,
     1,
     1,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) { return run_lunconfig(a[0], o.json); }},
    {"flash-id",
     "DEVICE [CHIP]",
     "show a NAND chip's flash ID and base flash type",
     "CHIP: the chip select, 0-255 (default 0). No chip answering is a failure.",
     FirstArgument::kDevice,
     1,
     2,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) {
       return run_flash_id(a[0], optional_word(a, 1), o.json);
     }},
    {"scan", "DEVICE", "scan the NAND for bad blocks and print the count per chip",
     "The chips are those answering CE 0 CH 0's flash ID; blocks per chip and pages per\n"
     "block are not in the flash ID.",
     FirstArgument::kDevice, 0, kAny, true, kScanOptions, nullptr, nullptr,
     [](const Words& a, const Options& o) { return run_scan_command(with_json(a, o)); }},
    {"sort", "DEVICE", "scan, then sort the whole flash by its bit errors",
     "Every block is erased, written and checked; blocks over the ECC limit are marked bad\n"
     "on the flash. MLC or TLC by the flash ID (--kind when it is not known).",
     FirstArgument::kDevice, 0, kAny, true, joined({kSortOptions, kScanOptions}),
     "erases everything on the drive", nullptr,
     [](const Words& a, const Options& o) { return run_sort_command(with_json(a, o)); }},
    {"find-system-blocks", "DEVICE",
     "scan, then find and stress-test the blocks for the firmware and card information",
     "The blocks tested are erased and written; with --mark-bad those that fail are marked\n"
     "bad on the flash.",
     FirstArgument::kDevice, 0, kAny, true, joined({kSearchOptions, kScanOptions}),
     "writes the drive's system area and marks blocks bad", "--mark-bad",
     [](const Words& a, const Options& o) {
       return run_find_system_blocks_command(with_json(a, o));
     }},
    {"bridge",
     "DEVICE [suspend on|off | timer SECONDS]",
     "show the bridge's suspend switch and timer, or change one",
     "",
     FirstArgument::kDevice,
     1,
     3,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) {
       return run_bridge(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    {"disks",
     "",
     "list the USB and SCSI disks with their nodes, port and serial number",
     "Columns: index, present, ready, own, drive letters, capacity, SCSI generic node, block\n"
     "node, USB port, serial number and interface name (at most 32 disks; a last line tells\n"
     "how many more are present). Any of the node, serial number or port names the disk\n"
     "to the commands that take a DEVICE.",
     FirstArgument::kNone,
     0,
     0,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words&, const Options& o) { return run_disks(o.json); }},
    {"dismount",
     "DISK",
     "lock the disk's volume and dismount it",
     "DISK: an index from \"osprey disks\", a drive letter such as E:, an interface name, or\n"
     "as a DEVICE is named.",
     FirstArgument::kDisk,
     1,
     1,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_dismount(a[0]); }},
    {"eject",
     "DISK",
     "ask the system to remove the disk's USB device safely",
     "",
     FirstArgument::kDisk,
     1,
     1,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_eject(a[0]); }},
    {"refresh",
     "DISK",
     "have the system reread the disk's partition table",
     "",
     FirstArgument::kDisk,
     1,
     1,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_refresh(a[0]); }},
    {"delete-record",
     "VID PID [VENDOR PRODUCT REVISION]",
     "delete the registry record of a USB device (hex ids); with the texts its disk record too",
     "",
     FirstArgument::kOther,
     0,
     kAny,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_delete_record(a); }},
    {"ignore-serial",
     "VID PID",
     "have the system ignore the device's serial number",
     "",
     FirstArgument::kOther,
     0,
     kAny,
     false,
     {},
     nullptr,
     nullptr,
     [](const Words& a, const Options&) { return run_ignore_serial(a); }},
    {"ports",
     "",
     "the USB tree, the maker's drives marked on their ports",
     "",
     FirstArgument::kNone,
     0,
     0,
     false,
     {{"--watch", nullptr,
       "print a line per arrival, removal, change or lost medium, every second, until\n"
       "interrupted"},
      kJson},
     nullptr,
     nullptr,
     [](const Words&, const Options& o) {
       return o.watch ? run_ports_watch(o.json) : run_ports(o.json);
     }},
    {"hubs",
     "",
     "the maker's hubs with the drives on their ports 1 to 4",
     "",
     FirstArgument::kNone,
     0,
     0,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words&, const Options& o) { return run_hubs(o.json); }},
    {"tables",
     "DEVICE [NAME=VALUE...]",
     "read the NAND system tables back and check them",
     kTableParameters,
     FirstArgument::kDevice,
     1,
     kAny,
     false,
     {kJson},
     nullptr,
     nullptr,
     [](const Words& a, const Options& o) {
       return run_tables(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    {"build-tables",
     "DEVICE [NAME=VALUE...]",
     "flash ID, block map, scan, system block search, table build, then the check",
     kTableParameters,
     FirstArgument::kDevice,
     1,
     kAny,
     false,
     {kJson, kYes},
     "writes the drive's system area and its tables",
     nullptr,
     [](const Words& a, const Options& o) {
       return run_build_tables(a[0], {a.begin() + 1, a.end()}, o.json);
     }},
    {"station", "--recipe FILE.json",
     "the production line: the recipe on every drive of the maker's hubs at once",
     "One report per drive in DIR and a line in DIR/summary.csv; drives that passed before\n"
     "are skipped unless --again. The recipe is the consent: the station never asks.\n"
     "See docs/station.md.",
     FirstArgument::kNone, 0, kAny, true, kStationOptions, nullptr, nullptr,
     [](const Words& a, const Options& o) { return run_station_command(a, o.json); }},
};

}  // namespace

const OptionSpec* CommandSpec::option(const std::string& wanted) const {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionSpec& each) { return wanted == each.name; });
  return found == options.end() ? nullptr : &*found;
}

std::span<const OptionSpec> global_options() {
  return kGlobalOptions;
}

std::span<const CommandSpec> commands() {
  return kCommands;
}

const CommandSpec* find_command(const std::string& name) {
  for (const CommandSpec& command : kCommands) {
    if (name == command.name)
      return &command;
  }
  return nullptr;
}

std::string usage_line(const CommandSpec& command) {
  std::string line = std::string("osprey ") + command.name;
  if (command.synopsis[0] != '\0')
    line += std::string(" ") + command.synopsis;
  // Those the synopsis does not name already.
  const bool more =
      std::any_of(command.options.begin(), command.options.end(), [&](const OptionSpec& option) {
        return std::strstr(command.synopsis, option.name) == nullptr;
      });
  if (more)
    line += " [OPTIONS]";
  return line;
}

}  // namespace osprey::tool
