/*
 * Two read-only controller commands. Each opens a DeviceSession on the node, makes one
 * IOspreyCtrl2 call and, when it does not answer 1, prints last_outcome's text and exits 1;
 * otherwise it prints JSON or a text line with a hex dump. run_flash_id checks CHIP before opening
 * the device, so a bad CHIP exits 2 without touching it, and it treats an ID that reads all FF as
 * no chip present.
 */
#include "tools/osprey/controller_commands.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "tools/osprey/component_outcome.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/flash_type_text.h"
#include "tools/osprey/hex_dump.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

constexpr size_t kLunConfigBytes = 48;
constexpr size_t kFlashIdBytes = 64;
// Only these first bytes go in the text line and the JSON "id"; all 64 go in "bytes" and the hex
// dump.
constexpr size_t kFlashIdShown = 6;  // maker, device and the bytes that follow
// Passed as the read or write flag of ReadWriteLUNCONFIG; 1 asks for a read into the buffer.
constexpr BYTE kReadFlag = 1;
constexpr DWORD kLastChipSelect = 0xFF;

}  // namespace

int run_lunconfig(const std::string& device, bool json) {
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  std::array<BYTE, kLunConfigBytes> config{};
  const int32_t result = session->ctrl2().ReadWriteLUNCONFIG(session->handles(), session->index(),
                                                             kReadFlag, config.data());
  if (result != 1) {
    std::fprintf(stderr, "osprey: %s does not answer the LUN configuration read: %s\n",
                 device.c_str(),
                 last_outcome(session->ctrl2(), "ReadWriteLUNCONFIG", result).text.c_str());
    return kExitFailed;
  }
  if (json) {
    // The whole 48-byte configuration goes out as one hex string.
    print_json({{"device", device}, {"lun_config", hex_text(config.data(), config.size())}});
    return kExitOk;
  }
  std::printf("LUN configuration of %s (%zu bytes):\n", device.c_str(), config.size());
  print_hex(config.data(), config.size());
  return kExitOk;
}

int run_flash_id(const std::string& device, const std::optional<std::string>& chip_text,
                 bool json) {
  // A missing CHIP means chip select 0; a text that does not parse gives nullopt and the usage
  // error.
  const std::optional<DWORD> chip = chip_text ? parse_number(*chip_text) : DWORD{0};
  // Refusing values above 0xFF keeps the later cast to BYTE exact; 256 would otherwise become chip
  // 0.
  if (!chip || *chip > kLastChipSelect) {
    std::fprintf(stderr, "osprey: CHIP is a chip select from 0 to %" PRIu32 "\n", kLastChipSelect);
    return kExitUsage;
  }
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  std::array<BYTE, kFlashIdBytes> id{};
  const int32_t result = session->ctrl2().ReadFlashID(session->handles(), session->index(),
                                                      static_cast<BYTE>(*chip), id.data());
  if (result != 1) {
    std::fprintf(stderr, "osprey: %s does not answer the flash ID read for chip %" PRIu32 ": %s\n",
                 device.c_str(), *chip,
                 last_outcome(session->ctrl2(), "ReadFlashID", result).text.c_str());
    return kExitFailed;
  }
  // An empty chip select reads as a bus left high.
  if (std::all_of(id.begin(), id.end(), [](BYTE byte) { return byte == 0xFF; })) {
    // Exit 1 rather than 2: the chip select was valid, but nothing answered on it.
    std::fprintf(
        stderr, "osprey: no chip answered on chip select %" PRIu32 " of %s (its ID reads all FF)\n",
        *chip, device.c_str());
    return kExitFailed;
  }
  if (json) {
    print_json({{"device", device},
                {"chip", *chip},
                {"id", hex_text(id.data(), kFlashIdShown)},
                {"bytes", hex_text(id.data(), id.size())}});
    return kExitOk;
  }
  std::printf("Flash ID of chip %" PRIu32 ": %02X %02X %02X %02X %02X %02X\n", *chip, id[0], id[1],
              id[2], id[3], id[4], id[5]);
  // base_flash_type gives 0 when the library has no status interface, and flash_type_text receives
  // that 0 as it is.
  std::printf("%s\n",
              flash_type_text(base_flash_type(session->ctrl2(), id.data(), id.size())).c_str());
  print_hex(id.data(), id.size());
  return kExitOk;
}

}  // namespace osprey::tool
