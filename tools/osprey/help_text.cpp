/*
 * Renders the tool's help from the command table: the list of all commands with the global
 * options, one command's page, and the completion table. Paragraphs go through wrapped, and each
 * command or option through entry, so text is wrapped at 79 columns with help starting in column
 * 24.
 */
#include "tools/osprey/help_text.h"

#include <cctype>
#include <sstream>

namespace osprey::tool {
namespace {

constexpr size_t kWidth = 79;
constexpr size_t kColumn = 24;

// `text` in lines of at most kWidth, each but the first indented by
// `indent`; the first goes on from `used` columns.
std::string wrapped(const std::string& text, size_t indent, size_t used) {
  std::istringstream words(text);
  std::string out;
  std::string word;
  size_t column = used;
  bool first = true;
  // Words are split on any whitespace, so line breaks and runs of blanks in text become single
  // spaces. At column 74, a 6-letter word needs 74 + 1 + 6 = 81 > 79 and starts a new line at
  // indent. A word longer than a line still goes out whole.
  while (words >> word) {
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

std::string option_word(const OptionSpec& option) {
  // A switch has no value and is shown by its name alone.
  if (option.value == nullptr)
    return option.name;
  // "--simulate[=DIR]" is one word; the others take theirs after a blank.
  return std::string(option.name) + (option.value[0] == '[' ? "" : " ") + option.value;
}

// "  WORD   help..." with the help in its column, or on the next line.
std::string entry(const std::string& word, const std::string& help) {
  std::string line = "  " + word;
  // With the two leading blanks, a word of up to 20 characters shares the line with its help, and
  // a longer one puts the help on the next line. "  --json" is 8 long and gets 16 blanks.
  if (line.size() + 1 >= kColumn)
    line += "\n" + std::string(kColumn, ' ');
  else
    line += std::string(kColumn - line.size(), ' ');
  return line + wrapped(help, kColumn, kColumn) + "\n";
}

const char* first_argument_name(FirstArgument first) {
  // These names fill the completion table's FIRST-ARGUMENT field. kNone, and any value outside the
  // enum, give "none".
  switch (first) {
    case FirstArgument::kDevice:
      return "device";
    case FirstArgument::kDisk:
      return "disk";
    case FirstArgument::kLibrary:
      return "library";
    case FirstArgument::kOther:
      return "other";
    case FirstArgument::kNone:
      break;
  }
  return "none";
}

constexpr char kDeviceText[] =
    "DEVICE: a SCSI generic node (/dev/sgN) or disk node (/dev/sdX), or the serial number "
    "or USB port (such as 2-1.2) of a disk that \"osprey disks\" lists.";

constexpr char kExitStatus[] =
    "Exit status:\n"
    "  0  the command was done\n"
    "  1  the command failed (the message on standard error tells why)\n"
    "  2  wrong command line, or no consent to erase a drive\n"
    "  3  the component library cannot be loaded or used\n"
    "  4  station: the line could not start\n"
    "  130  station: interrupted\n";

}  // namespace

std::string usage_text() {
  std::string text =
      "Usage: osprey [--simulate[=DIR]] COMMAND [ARGUMENTS] [OPTIONS]\n"
      "       osprey help COMMAND (or osprey COMMAND --help): the command's arguments and "
      "options\n\nCommands:\n";
  // Commands follow the order of commands(), and a synopsis follows the name after a blank only
  // when it is not empty.
  for (const CommandSpec& command : commands())
    text += entry(
        std::string(command.name) + (command.synopsis[0] != '\0' ? " " : "") + command.synopsis,
        command.summary);
  text += "\nOptions of every command:\n";
  for (const OptionSpec& option : global_options())
    text += entry(option_word(option), option.help);
  text += "\n" + wrapped(kDeviceText, 0, 0) + "\n\n";
  text += wrapped(
              "Registry: HKEY_LOCAL_MACHINE in /var/lib/qrt/registry.db (QRT_MACHINE_REGISTRY), "
              "HKEY_CURRENT_USER in ~/.config/qrt/registry.db; QRT_REGISTRY names one file for "
              "both. register writes HKEY_LOCAL_MACHINE as root, else HKEY_CURRENT_USER.",
              0, 0) +
          "\n\n";
  return text + kExitStatus;
}

std::string command_help(const CommandSpec& command) {
  std::string text = "Usage: " + usage_line(command) + "\n\n";
  // The summary's first letter is raised and a full stop added, so "scan a drive" becomes "Scan a
  // drive.".
  text += wrapped(std::string(1, static_cast<char>(std::toupper(command.summary[0]))) +
                      (command.summary + 1) + ".",
                  0, 0) +
          "\n";
  if (command.details[0] != '\0')
    text += "\n" + wrapped(command.details, 0, 0) + "\n";
  // Only commands that set destroys get this paragraph; destructive_when, when set, follows it
  // after a blank.
  if (command.destroys != nullptr) {
    text += "\n" +
            wrapped(std::string("It ") + command.destroys +
                        (command.destructive_when != nullptr
                             ? std::string(" ") + command.destructive_when
                             : std::string()) +
                        ": on a real drive it asks first, and without a terminal it needs "
                        "--yes.",
                    0, 0) +
            "\n";
  }
  if (command.first == FirstArgument::kDevice)
    text += "\n" + wrapped(kDeviceText, 0, 0) + "\n";
  text += "\nOptions:\n";
  for (const OptionSpec& option : command.options)
    text += entry(option_word(option), option.help);
  // Every command's page lists its own options first and the global ones after them.
  for (const OptionSpec& option : global_options())
    text += entry(option_word(option), option.help);
  return text;
}

std::string completion_table() {
  std::string table;
  // Global options come first, with "-" as their command. A switch leaves VALUE empty but keeps
  // its tab, so every option line has four fields.
  for (const OptionSpec& option : global_options())
    table +=
        std::string("option\t-\t") + option.name + "\t" + (option.value ? option.value : "") + "\n";
  for (const CommandSpec& command : commands()) {
    table +=
        std::string("command\t") + command.name + "\t" + first_argument_name(command.first) + "\n";
    for (const OptionSpec& option : command.options)
      table += std::string("option\t") + command.name + "\t" + option.name + "\t" +
               (option.value ? option.value : "") + "\n";
  }
  return table;
}

}  // namespace osprey::tool
