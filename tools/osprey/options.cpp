/*
 * Turns the program's arguments into Options in one pass and prints the usage text. --json, --out,
 * --watch, --simulate, --help, -h and --version are taken as global options wherever they stand,
 * even after the command, so they never reach a command's words. Any other word starting with --
 * is refused, unless the first word is a command that reads its own options; then it is kept as a
 * word. Every other word is kept in order, and main dispatches on the first one.
 */
#include "tools/osprey/options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace osprey::tool {
namespace {

// Commands whose options follow their name and are theirs to read.
bool reads_own_options(std::string_view command) {
  // Only the first word is tested, so an option before the command name, as in "osprey --record
  // scan", is still refused.
  return command == "scan" || command == "sort" || command == "find-system-blocks" ||
         command == "station" || command == "doctor";
}

}  // namespace

// Returns nullopt after printing the reason on standard error; a repeated option keeps its last
// value, and nothing later on the line undoes --json or --watch.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  constexpr std::string_view kSimulate = "--simulate";
  constexpr std::string_view kOut = "--out";
  // argv[0], the program name, is skipped; i also advances inside the loop when a bare --out takes
  // the next argument as its value.
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // -h is the only single-dash word taken here; other single-dash words fall through to the
    // words.
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == kSimulate) {
      options.simulate.emplace(1, '1');  // "1"; assigning the literal trips GCC 12's -Wrestrict
    } else if (word.starts_with(kSimulate) && word.size() > kSimulate.size() &&
               word[kSimulate.size()] == '=') {
      // Everything after the first = is the folder, so "--simulate=/tmp/m" gives "/tmp/m"; a word
      // such as "--simulatex" matches neither branch and is refused as unknown unless a command
      // that reads its own options came first.
      options.simulate = std::string(word.substr(kSimulate.size() + 1));
      if (options.simulate->empty()) {
        std::fprintf(stderr, "osprey: --simulate= needs a folder\n");
        return std::nullopt;
      }
    } else if (word == kOut ||
               (word.starts_with(kOut) && word.size() > kOut.size() && word[kOut.size()] == '=')) {
      // A bare --out takes the next argument whatever it looks like, so "--out -" gives "-" and
      // "--out --json" gives "--json"; "--out=f" takes what follows the =.
      if (word == kOut && i + 1 < argc)
        options.out = argv[++i];
      else
        options.out = std::string(word.substr(std::min(word.size(), kOut.size() + 1)));
      // A bare --out at the end takes an empty substring past its own length, so it is refused
      // here just like "--out=" with nothing after it.
      if (options.out->empty()) {
        std::fprintf(stderr, "osprey: --out needs a file\n");
        return std::nullopt;
      }
    } else if (word == "--watch") {
      options.watch = true;
    } else if (word.starts_with("--") &&
               !(!options.words.empty() && reads_own_options(options.words[0]))) {
      std::fprintf(stderr, "osprey: unknown option %s (see osprey --help)\n", argv[i]);
      return std::nullopt;
    } else {
      // Command names, their arguments and the commands' own options keep their order here.
      options.words.emplace_back(word);
    }
  }
  // A line with no words still returns options; main decides what an empty command line means.
  return options;
}

void print_usage() {
  // Goes to standard output; main prints it for --help with status 0, and for an empty command
  // line with the usage status.
  std::printf(
      "Usage: osprey [OPTIONS] COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n"
      "  register [LIBRARY]     register the component (default: the libosprey.so\n"
      "                         installed with this program)\n"
      "  unregister [LIBRARY]   remove the component's registration\n"
      "  reg query KEY [/s]     show a registry key, with /s everything under it\n"
      "  reg delete KEY [/f]    delete a registry key with everything under it\n"
      "  info                   create both component objects and show what they are\n"
      "  inquiry DEVICE         show a disk's INQUIRY data (DEVICE: /dev/sgN or /dev/sdX)\n"
      "  capacity DEVICE        show a disk's last block, block length and size\n"
      "  read DEVICE LBA BYTES --out FILE\n"
      "                         read BYTES (a multiple of 512) from block LBA into FILE\n"
      "  lunconfig DEVICE       show the controller's 48-byte LUN configuration\n"
      "  flash-id DEVICE [CHIP] show the ID of the NAND chip on chip select CHIP (0-255,\n"
      "                         default 0) and its base flash type; fails when none answers\n"
      "  scan DEVICE [--config BITS] [--record] [--map FILE.png] [--json]\n"
      "       [--blocks N] [--pages N]\n"
      "                         scan the NAND for bad blocks and print the count per chip;\n"
      "                         chips: those answering CE 0 CH 0's flash ID; N blocks per\n"
      "                         chip (default 1024) and pages per block (default 64) are\n"
      "                         not in the flash ID; --record keeps BadBlockRec.txt in\n"
      "                         $QRT_DUMP_DIR; --map draws the block map as a PNG\n"
      "                         (- writes it to standard output, the report to standard\n"
      "                         error)\n"
      "  sort DEVICE [--kind mlc|tlc] [--ecc-limit N] [--tlc-ecc-limit N] [--record]\n"
      "       [--map FILE.png] [--json] [scan options]\n"
      "                         scan as above, then sort the flash by its bit errors: every\n"
      "                         block is erased, written and checked, blocks over the ECC\n"
      "                         limit (default 0x20, TLC 0x30) are marked bad on the flash;\n"
      "                         MLC or TLC by the flash ID (--kind when it is not known);\n"
      "                         --map draws the map of a fresh scan afterwards\n"
      "  find-system-blocks DEVICE [--mode N] [--pairs N] [--search-blocks N] [--mark-bad]\n"
      "       [--record] [--map FILE.png] [--json] [scan options]\n"
      "                         scan as above, then find and stress-test the blocks for the\n"
      "                         controller's firmware and card information: 2 x N blocks\n"
      "                         for --pairs N (default 1) among the first 64 blocks\n"
      "                         (--search-blocks); --mode default 16 on one-plane flash,\n"
      "                         else 0 (plane pairs or quads)\n"
      "  bridge DEVICE [suspend on|off | timer SECONDS]\n"
      "                         show the bridge's suspend switch and timer, or change one\n"
      "  disks                  list the USB and SCSI disks: index, present, ready, own,\n"
      "                         drive letters, capacity, interface name (at most 32;\n"
      "                         a last line tells how many more are present)\n"
      "  dismount DISK          lock the disk's volume and dismount it (DISK: an index\n"
      "                         from \"disks\", a drive letter such as E:, or a name)\n"
      "  eject DISK             ask the system to remove the disk's USB device safely\n"
      "  refresh DISK           have the system reread the disk's partition table\n"
      "  delete-record VID PID [VENDOR PRODUCT REVISION]\n"
      "                         delete the registry record of a USB device (hex ids),\n"
      "                         with the three texts also its disk record\n"
      "  ignore-serial VID PID  have the system ignore the device's serial number\n"
      "  ports [--watch]        the USB tree, the maker's drives marked on their ports;\n"
      "                         --watch prints a line per arrival, removal, change or\n"
      "                         lost medium, every second, until interrupted\n"
      "  hubs                   the maker's hubs with the drives on their ports 1 to 4\n"
      "  tables DEVICE [NAME=VALUE...]\n"
      "                         read the NAND system tables back and check them\n"
      "  build-tables DEVICE [NAME=VALUE...]\n"
      "                         flash ID, block map, bad block scan, system block search,\n"
      "                         table build, then the table check; NAME=VALUE: ce, ch,\n"
      "                         blocks, ppb, spp, planes, mode, log, free, capacity, type,\n"
      "                         flags, bit-errors (defaults: the simulated drive; the\n"
      "                         station recipe's ranges)\n"
      "  station --recipe FILE [--reports DIR] [--listen ADDR:PORT] [--again]\n"
      "          [--settle SECONDS] [--json]\n"
      "                         the production line: runs the recipe on every drive of\n"
      "                         the maker's hubs at once, one report per drive in DIR\n"
      "                         (default ./reports) and a line in DIR/summary.csv; drives\n"
      "                         that passed before are skipped unless --again; ends when\n"
      "                         all drives are done and none arrived for SECONDS (default\n"
      "                         10; 0: until Ctrl+C); see docs/station.md\n"
      "  doctor [--reports DIR] [--listen ADDR:PORT] [--json]\n"
      "                         whether this machine and user can run the station, one\n"
      "                         line per check with the fix; see docs/station-service.md\n"
      "\n"
      "Options:\n"
      "  --simulate[=DIR]       run against the simulated machine in DIR (default: in memory)\n"
      "  --json                 show the result of disks, inquiry, capacity, lunconfig,\n"
      "                         flash-id, bridge, info, scan, sort, find-system-blocks,\n"
      "                         ports, hubs, tables, build-tables and station as JSON\n"
      "  --watch                see ports (no other command takes it)\n"
      "  --out FILE             the file a read writes (no other command takes it): a\n"
      "                         regular file is replaced only once all was read, a FIFO\n"
      "                         or character device is written in place, - is standard\n"
      "                         output; nothing else is replaced\n"
      "  --help                 show this text\n"
      "  --version              show the version\n"
      "\n"
      "Registry: HKEY_LOCAL_MACHINE in /var/lib/qrt/registry.db (QRT_MACHINE_REGISTRY),\n"
      "HKEY_CURRENT_USER in ~/.config/qrt/registry.db; QRT_REGISTRY names one file for both.\n"
      "register writes HKEY_LOCAL_MACHINE as root, else HKEY_CURRENT_USER.\n"
      "\n"
      "Exit status:\n"
      "  0  the command was done\n"
      "  1  the command failed (the message on standard error tells why)\n"
      "  2  wrong command line\n"
      "  3  the component library cannot be loaded or used\n");
}

}  // namespace osprey::tool
