/*
 * Holds the table of osprey's commands and global options, which argument checking, help text and
 * dispatch all read. Each CommandSpec entry gives a command's name, synopsis and help texts, the
 * kind of its first argument, its bounds on argument count, the options it accepts, any
 * description of what it destroys on a drive, and a run lambda. That lambda turns the parsed words
 * and Options into a call to the command's run function. Shared option lists are built once at
 * namespace scope and concatenated with joined where a command takes more than one set. The lookup
 * functions return spans or pointers into these static arrays, so the results stay valid for the
 * program's lifetime.
 */
#include "tools/osprey/command_table.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "tools/osprey/bridge_commands.h"
#include "tools/osprey/consent.h"
#include "tools/osprey/controller_commands.h"
#include "tools/osprey/device_record_commands.h"
#include "tools/osprey/disk_commands.h"
#include "tools/osprey/disk_table_commands.h"
#include "tools/osprey/doctor_command.h"
#include "tools/osprey/info_command.h"
#include "tools/osprey/port_commands.h"
#include "tools/osprey/production_commands.h"
#include "tools/osprey/registry_commands.h"
#include "tools/osprey/scan_command.h"
#include "tools/osprey/server_registration.h"
#include "tools/osprey/station_module.h"
#include "tools/osprey/table_commands.h"

namespace osprey::tool {
namespace {

// A max_arguments of kAny sets no upper bound on words. The command's own parser then rejects
// surplus words.
constexpr size_t kAny = SIZE_MAX;

// Returns the word at a position that may be absent; for example "flash-id DEVICE" with no CHIP
// gives nullopt, and run_flash_id uses its default chip.
std::optional<std::string> optional_word(const Words& words, size_t index) {
  return index < words.size() ? std::optional(words[index]) : std::nullopt;
}

// The commands that read their own options find --json among their words.
Words with_json(const Words& words, const Options& options) {
  // Works on a copy, leaving the caller's words unchanged; --json goes at the end, after the
  // positional words.
  Words all = words;
  if (options.json)
    all.emplace_back("--json");
  return all;
}

// Concatenates in the order given, so sort and find-system-blocks list their own options before
// the scan options. Because option() returns the first match, an earlier list would win if two
// lists shared a name.
std::vector<OptionSpec> joined(std::initializer_list<std::vector<OptionSpec>> parts) {
  std::vector<OptionSpec> all;
  for (const std::vector<OptionSpec>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The same --json spec is copied into each command's option list, so every command describes it
// with the same text.
const OptionSpec kJson{"--json", nullptr,
                       "the result as one JSON object on standard output (with \"format_version\"; "
                       "on a failure an object with \"error\")"};
// Shared by the scan options and build-tables.
const OptionSpec kYes{"--yes", nullptr,
                      "go on without asking; a real drive needs it when there is no terminal to "
                      "ask on (simulated drives never ask)"};

// scan uses these directly; sort and find-system-blocks append them after their own options, since
// both begin with a scan.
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
    kYes,
};

// Sort-only options, combined with kScanOptions for the sort command.
const std::vector<OptionSpec> kSortOptions = {
    {"--kind", "mlc|tlc", "MLC or TLC sorting when the flash ID is not recognised"},
    {"--ecc-limit", "N", "the bit errors a block may show in MLC and SLC checks (default 0x20)"},
    {"--tlc-ecc-limit", "N", "the same in TLC checks (default 0x30)"},
    {"--spp", "N", "512-byte sectors per page (default 8)"},
    {"--log", "N", "log block groups per chip that TLC sorting keeps aside (default 4)"},
    {"--free", "N", "free block groups per chip that TLC sorting keeps aside (default 4)"},
};

// Options for find-system-blocks, combined with kScanOptions. Like kSortOptions it has --spp, but
// the two lists are never joined.
const std::vector<OptionSpec> kSearchOptions = {
    {"--mode", "N", "the production mode (default 16 on one-plane flash, else 0); 8 is sort's"},
    {"--pairs", "N", "find 2 x N blocks (default 1); 0: one plane pair on every chip"},
    {"--search-blocks", "N", "search among the first N blocks of each chip (default 64)"},
    {"--bit-errors", "N", "the bit errors a block may show in the stress test (default 8)"},
    {"--spp", "N", "512-byte sectors per page (default 8)"},
    {"--mark-bad", nullptr, "mark the blocks that fail the stress test bad on the flash"},
};

// Options for the station command, which reads them itself from its words.
const std::vector<OptionSpec> kStationOptions = {
    {"--recipe", "FILE.json", "the recipe: the steps and their parameters (required)"},
    {"--reports", "DIR", "the reports folder (default ./reports)"},
    {"--listen", "ADDR:PORT", "where the port grid page is served (default 127.0.0.1:8086)"},
    {"--again", nullptr, "also run drives whose serial passed before"},
    {"--settle", "SECONDS",
     "end when all drives are done and none arrived for SECONDS (default 10; 0: until Ctrl+C)"},
    kJson,
};

// Options taken before any command; global_options returns a view of this array.
const OptionSpec kGlobalOptions[] = {
    {"--simulate", "[=DIR]", "run against the simulated machine in DIR (default: in memory)"},
    {"--help", nullptr, "show the help (of the command given) and exit"},
    {"--version", nullptr, "show the version and exit"},
};

// Details text shared by tables and build-tables. Both pass the words after DEVICE through as
// NAME=VALUE pairs.
constexpr char kTableParameters[] =
    "NAME=VALUE: ce, ch, blocks, ppb, spp, planes, mode, log, free, capacity, type, flags, "
    "bit-errors (defaults: the simulated drive; ranges: the station recipe's)";

// The entries use designated initializers, so fields left out keep CommandSpec's defaults.
// commands() yields the entries in this order. find_command returns the first entry with a
// matching name, so a duplicate name would hide a later entry. Commands with reads_own_options get
// their raw words and parse them themselves, with --json appended by with_json for scan, sort and
// find-system-blocks. station and doctor receive o.json separately instead.
const CommandSpec kCommands[] = {
    {.name = "register",
     .synopsis = "[LIBRARY]",
     .summary = "register the component",
     .details = "LIBRARY: the component to register (default: the libosprey.so installed with "
                "this program). As root it is registered for every user of the machine.",
     .first = FirstArgument::kLibrary,
     .max_arguments = 1,
     .run = [](const Words& a,
               const Options&) { return run_server_registration(false, optional_word(a, 0)); }},
    {.name = "unregister",
     .synopsis = "[LIBRARY]",
     .summary = "remove the component's registration",
     .first = FirstArgument::kLibrary,
     .max_arguments = 1,
     .run = [](const Words& a,
               const Options&) { return run_server_registration(true, optional_word(a, 0)); }},
    {.name = "reg",
     .synopsis = "query KEY [/s] | delete KEY [/f]",
     .summary = "show a registry key (/s: all under it), or delete one with all under it",
     .first = FirstArgument::kOther,
     .max_arguments = kAny,
     .run = [](const Words& a, const Options&) { return run_reg_command(a); }},
    {.name = "info",
     .summary = "create both component objects and show what they are",
     .options = {kJson},
     .run = [](const Words&, const Options& o) { return run_info(o.json); }},
    {.name = "inquiry",
     .synopsis = "DEVICE",
     .summary = "show a disk's INQUIRY data",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = 1,
     .options = {kJson},
     .run = [](const Words& a, const Options& o) { return run_inquiry(a[0], o.json); }},
    {.name = "capacity",
     .synopsis = "DEVICE",
     .summary = "show a disk's last block, block length and size",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = 1,
     .options = {kJson},
     .run = [](const Words& a, const Options& o) { return run_capacity(a[0], o.json); }},
    {.name = "read",
     .synopsis = "DEVICE LBA BYTES --out FILE",
     .summary = "read BYTES (a multiple of 512) from block LBA",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = kAny,
     .options = {{"--out", "FILE",
                  "the file to write: a regular file is replaced only once all was read, a "
                  "FIFO or character device is written in place, - is standard output; "
                  "nothing else is replaced"}},
     .run =
         [](const Words& a, const Options& o) {
           // min_arguments of 1 guarantees a[0], the device. The remaining words, LBA and BYTES,
           // go to run_read, which checks their count and values itself, because max_arguments is
           // kAny.
           return run_read(a[0], {a.begin() + 1, a.end()}, o.out);
         }},
    {.name = "lunconfig",
     .synopsis = "DEVICE",
     .summary = "show the controller's 48-byte LUN configuration",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = 1,
     .options = {kJson},
     .run = [](const Words& a, const Options& o) { return run_lunconfig(a[0], o.json); }},
    {.name = "flash-id",
     .synopsis = "DEVICE [CHIP]",
     .summary = "show a NAND chip's flash ID and base flash type",
     .details = "CHIP: the chip select, 0-255 (default 0). No chip answering is a failure.",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = 2,
     .options = {kJson},
     .run = [](const Words& a,
               const Options& o) { return run_flash_id(a[0], optional_word(a, 1), o.json); }},
    {.name = "scan",
     .synopsis = "DEVICE",
     .summary = "scan the NAND for bad blocks and print the count per chip",
     .details = "The chips are those answering CE 0 CH 0's flash ID; blocks per chip and pages "
                "per block are not in the flash ID.",
     .first = FirstArgument::kDevice,
     .max_arguments = kAny,
     .reads_own_options = true,
     .options = kScanOptions,
     .destroys = "erases blocks",
     .destructive_when = "with --config bit 0, 2 or 3",
     .destroys_if = scan_erases,
     .run = [](const Words& a, const Options& o) { return run_scan_command(with_json(a, o)); }},
    {.name = "sort",
     .synopsis = "DEVICE",
     .summary = "scan, then sort the whole flash by its bit errors",
     .details = "Every block is erased, written and checked; blocks over the ECC limit are "
                "marked bad on the flash. MLC or TLC by the flash ID (--kind when it is not "
                "known).",
     .first = FirstArgument::kDevice,
     .max_arguments = kAny,
     .reads_own_options = true,
     .options = joined({kSortOptions, kScanOptions}),
     .destroys = "erases everything on the drive",
     .run = [](const Words& a, const Options& o) { return run_sort_command(with_json(a, o)); }},
    {.name = "find-system-blocks",
     .synopsis = "DEVICE",
     .summary = "scan, then find and stress-test the blocks for the firmware and card "
                "information",
     .details = "The blocks tested are erased and written; with --mark-bad those that fail are "
                "marked bad on the flash.",
     .first = FirstArgument::kDevice,
     .max_arguments = kAny,
     .reads_own_options = true,
     .options = joined({kSearchOptions, kScanOptions}),
     .destroys = "writes the drive's system area and marks blocks bad",
     .destructive_when = "with --mark-bad, or --config bit 0, 2 or 3",
     .destroys_if = search_destroys,
     .run = [](const Words& a,
               const Options& o) { return run_find_system_blocks_command(with_json(a, o)); }},
    {.name = "bridge",
     .synopsis = "DEVICE [suspend on|off | timer SECONDS]",
     .summary = "show the bridge's suspend switch and timer, or change one",
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = 3,
     .options = {kJson},
     .run =
         [](const Words& a, const Options& o) {
           // max_arguments 3 allows DEVICE plus at most two change words, such as "suspend on";
           // run_bridge's own parser rejects any other combination.
           return run_bridge(a[0], {a.begin() + 1, a.end()}, o.json);
         }},
    {.name = "disks",
     .summary = "list the USB and SCSI disks with their nodes, port and serial number",
     .details = "Columns: index, present, ready, own, drive letters, capacity, SCSI generic "
                "node, block node, USB port, serial number and interface name (at most 32 "
                "disks; a last line tells how many more are present). Any of the nodes, the "
                "serial number or the port names the disk to the commands that take a DEVICE.",
     .options = {kJson},
     .run = [](const Words&, const Options& o) { return run_disks(o.json); }},
    {.name = "dismount",
     .synopsis = "DISK",
     .summary = "lock the disk's volume and dismount it",
     .details = "DISK: an index from \"osprey disks\", a drive letter such as E:, an interface "
                "name, or as a DEVICE is named.",
     .first = FirstArgument::kDisk,
     .min_arguments = 1,
     .max_arguments = 1,
     .run = [](const Words& a, const Options&) { return run_dismount(a[0]); }},
    {.name = "eject",
     .synopsis = "DISK",
     .summary = "ask the system to remove the disk's USB device safely",
     .first = FirstArgument::kDisk,
     .min_arguments = 1,
     .max_arguments = 1,
     .run = [](const Words& a, const Options&) { return run_eject(a[0]); }},
    {.name = "refresh",
     .synopsis = "DISK",
     .summary = "have the system reread the disk's partition table",
     .first = FirstArgument::kDisk,
     .min_arguments = 1,
     .max_arguments = 1,
     .run = [](const Words& a, const Options&) { return run_refresh(a[0]); }},
    {.name = "delete-record",
     .synopsis = "VID PID [VENDOR PRODUCT REVISION]",
     .summary = "delete the registry record of a USB device (hex ids); with the texts its disk "
                "record too",
     .first = FirstArgument::kOther,
     .max_arguments = kAny,
     .run = [](const Words& a, const Options&) { return run_delete_record(a); }},
    {.name = "ignore-serial",
     .synopsis = "VID PID",
     .summary = "have the system ignore the device's serial number",
     .first = FirstArgument::kOther,
     .max_arguments = kAny,
     .run = [](const Words& a, const Options&) { return run_ignore_serial(a); }},
    {.name = "ports",
     .summary = "the USB tree, the maker's drives marked on their ports",
     .options = {{"--watch", nullptr,
                  "print a line per arrival, removal, change or lost medium, every second, "
                  "until interrupted"},
                 kJson},
     .run = [](const Words&,
               const Options& o) { return o.watch ? run_ports_watch(o.json) : run_ports(o.json); }},
    {.name = "hubs",
     .summary = "the maker's hubs with the drives on their ports 1 to 4",
     .options = {kJson},
     .run = [](const Words&, const Options& o) { return run_hubs(o.json); }},
    {.name = "tables",
     .synopsis = "DEVICE [NAME=VALUE...]",
     .summary = "read the NAND system tables back and check them",
     .details = kTableParameters,
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = kAny,
     .options = {kJson},
     .run =
         [](const Words& a, const Options& o) {
           // Everything after DEVICE is passed through as NAME=VALUE parameters.
           return run_tables(a[0], {a.begin() + 1, a.end()}, o.json);
         }},
    {.name = "build-tables",
     .synopsis = "DEVICE [NAME=VALUE...]",
     .summary = "flash ID, block map, scan, system block search, table build, then the check",
     .details = kTableParameters,
     .first = FirstArgument::kDevice,
     .min_arguments = 1,
     .max_arguments = kAny,
     .options = {kJson,
                 kYes,
                 {"--deep", nullptr,
                  "search every block for the tables and read each bad block mark from the "
                  "flash, not from the scan's block map"}},
     .destroys = "writes the drive's system area and its tables",
     .run =
         [](const Words& a, const Options& o) {
           // Same word split as tables, plus the --deep flag from the parsed options.
           return run_build_tables(a[0], {a.begin() + 1, a.end()}, o.json, o.deep);
         }},
    {.name = "station",
     .synopsis = "--recipe FILE.json",
     .summary = "the production line: the recipe on every drive of the maker's hubs at once",
     .details = "One report per drive in DIR and a line in DIR/summary.csv; drives that passed "
                "before are skipped unless --again. The recipe is the consent: the station "
                "never asks. See docs/station.md.",
     .max_arguments = kAny,
     .reads_own_options = true,
     .options = kStationOptions,
     .run = [](const Words& a, const Options& o) { return run_station_module(a, o.json); }},
    {.name = "doctor",
     .summary =
         "whether this machine and user can run the station, one line per check with the fix",
     .details = "Reads only. See docs/station-service.md.",
     .max_arguments = 4,
     .reads_own_options = true,
     .options = {{"--reports", "DIR", "the reports folder to check (default ./reports)"},
                 {"--listen", "ADDR:PORT",
                  "the port grid's address to check (default 127.0.0.1:8086)"},
                 kJson},
     .run = [](const Words& a, const Options& o) { return run_doctor_command(a, o.json); }},
};

}  // namespace

// Exact name comparison in list order; nullptr means the command does not accept the option.
const OptionSpec* CommandSpec::option(const std::string& wanted) const {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionSpec& each) { return wanted == each.name; });
  return found == options.end() ? nullptr : &*found;
}

// A span over the static array, valid for the program's lifetime.
std::span<const OptionSpec> global_options() {
  return kGlobalOptions;
}

std::span<const CommandSpec> commands() {
  return kCommands;
}

// Linear exact-match search; an unknown name gives nullptr.
const CommandSpec* find_command(const std::string& name) {
  for (const CommandSpec& command : kCommands) {
    if (name == command.name)
      return &command;
  }
  return nullptr;
}

std::string usage_line(const CommandSpec& command) {
  std::string line = std::string("osprey ") + command.name;
  // An empty synopsis adds nothing, so "disks" gives just "osprey disks".
  if (command.synopsis[0] != '\0')
    line += std::string(" ") + command.synopsis;
  // Those the synopsis does not name already.
  const bool more =
      std::any_of(command.options.begin(), command.options.end(), [&](const OptionSpec& option) {
        // A substring test: an option already written in the synopsis counts as named. For read,
        // --out appears in "DEVICE LBA BYTES --out FILE", so no [OPTIONS] is added; bridge's
        // --json does not appear, so its line ends in " [OPTIONS]".
        return std::strstr(command.synopsis, option.name) == nullptr;
      });
  if (more)
    line += " [OPTIONS]";
  return line;
}

}  // namespace osprey::tool
