/*
 * Decides whether a command that erases a drive may run. destroys, with scan_erases and
 * search_destroys as possible destroys_if tests, judges from the arguments whether this run
 * erases. obtain_consent then takes consent_step's verdict from the simulation variable, --yes and
 * whether standard input and standard error are terminals. It goes on, refuses with the usage
 * status, or shows the drive and its capacity and reads one answer line.
 */
#include "tools/osprey/consent.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "sim/machine/install.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

// Bits 0, 2 and 3 of --config: 0x01 | 0x04 | 0x08 = 0x0D.
constexpr DWORD kScanErasingBits = 0x0D;

bool on_terminal() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

// "7.5 GiB (8053063680 bytes)", or why it is not known.
std::string capacity_text(const std::string& node) {
  std::unique_ptr<DeviceSession> session = DeviceSession::open(node);
  DWORD last_block = 0;
  DWORD block_length = 0;
  if (!session || session->ctrl().ReadCapacity(session->handles(), session->index(), &last_block,
                                               &block_length) != 1)
    return "not known (the drive does not answer READ CAPACITY)";
  // READ CAPACITY gives the last block's address, so the count is one more; e.g. last block
  // 15728639 with 512-byte blocks gives 8053063680 bytes, shown as 7.5 GiB.
  const uint64_t bytes = (uint64_t{last_block} + 1) * block_length;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GiB (%" PRIu64 " bytes)",
                static_cast<double>(bytes) / (1ull << 30), bytes);
  return text;
}

bool answered_yes() {
  char line[16] = {};
  // End of input, as from a closed terminal, counts as no.
  if (std::fgets(line, sizeof line, stdin) == nullptr)
    return false;
  std::string answer(line);
  // When the line is all white space find_last_not_of gives npos, and npos + 1 is 0, so the whole
  // answer is erased and it counts as no.
  answer.erase(answer.find_last_not_of(" \t\r\n") + 1);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

}  // namespace

bool simulated_machine() {
  const char* setting = std::getenv(sim::kSimulateVariable);
  return setting != nullptr && setting[0] != '\0';
}

ConsentStep consent_step(bool simulated, bool yes, bool terminal) {
  // The simulator or --yes goes on even without a terminal; without either, only a terminal can be
  // asked.
  if (simulated || yes)
    return ConsentStep::kGo;
  return terminal ? ConsentStep::kAsk : ConsentStep::kRefuse;
}

bool destroys(const CommandSpec& command, const Words& arguments) {
  return command.destroys != nullptr &&
         (command.destroys_if == nullptr || command.destroys_if(arguments));
}

bool scan_erases(const Words& arguments) {
  // Every --config occurrence is checked, and a trailing --config with no value is skipped by the
  // i + 1 bound; a value that does not parse erases nothing.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--config")
      continue;
    const std::optional<DWORD> bits = parse_number(arguments[i + 1]);
    if (bits && (*bits & kScanErasingBits) != 0)
      return true;
  }
  return false;
}

bool search_destroys(const Words& arguments) {
  return scan_erases(arguments) ||
         std::find(arguments.begin(), arguments.end(), "--mark-bad") != arguments.end();
}

int obtain_consent(const CommandSpec& command, const DeviceLookup& device, bool yes) {
  // The listed disk's description is shown when the lookup found one, else the bare node.
  const std::string drive = device.disk ? describe_disk(*device.disk) : device.node;
  switch (consent_step(simulated_machine(), yes, on_terminal())) {
    case ConsentStep::kGo:
      return kExitOk;
    case ConsentStep::kRefuse:
      std::fprintf(stderr,
                   "osprey: %s %s on %s; nothing was done: give --yes to go on without "
                   "being asked\n",
                   command.name, command.destroys, drive.c_str());
      return kExitUsage;
    case ConsentStep::kAsk:
      break;
  }
  // The device is opened for its capacity only here, once the user is to be asked.
  std::fprintf(stderr, "osprey %s %s:\n  device:   %s\n  capacity: %s\nGo on? [y/N] ", command.name,
               command.destroys, drive.c_str(), capacity_text(device.node).c_str());
  // Flushed because the prompt ends without a newline.
  std::fflush(stderr);
  if (answered_yes())
    return kExitOk;
  std::fprintf(stderr, "osprey: nothing was done\n");
  return kExitUsage;
}

}  // namespace osprey::tool
