/*
 * Turns a command block and a pass-through result into the words that outcome texts use.
 * command_name looks up standard opcodes first; vendor commands are looked up by sub-code, and
 * some by their mode byte, with a hex form when nothing matches. failure_text tells an unanswered
 * request from a SCSI status. sense_words decodes fixed or descriptor sense data into a key name
 * with key, ASC and ASCQ.
 */
#include "component/commands/request_texts.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "component/commands/command_constants.h"
#include "component/commands/method_modes.h"

namespace osprey::commands {
namespace {

// One entry of the lookup tables that find searches, pairing a code byte with its text.
struct Name {
  uint8_t code;
  const char* text;
};

// Looked up by byte 0 of the block for any opcode other than the vendor one.
constexpr std::array kStandardNames{
    Name{kOpTestUnitReady, "TEST UNIT READY"},
    Name{kOpInquiry, "INQUIRY"},
    Name{kOpStartStopUnit, "START STOP UNIT"},
    Name{kOpReadCapacity, "READ CAPACITY"},
    Name{kOpRead10, "READ(10)"},
    Name{kOpWrite10, "WRITE(10)"},
};

// Vendor sub-codes whose name does not depend on the mode byte.
constexpr std::array kVendorNames{
    Name{kSubConfigureLun, "LUN configure"},    Name{kSubBlockMark, "block mark"},
    Name{kSubBlockStatus, "block status read"}, Name{kSubSecurityConfig, "security configuration"},
    Name{kSubCacheClear, "cache clear"},        Name{kSubUsdAccess, "bridge access"},
    Name{kSubUsdPower, "bridge power setting"}, Name{kSubIspAccess, "ISP download"},
    Name{kSubFlashTest, "flash test"},
};

// Modes (byte 6) of the sub-codes that carry several commands.
constexpr std::array kRegisterNames{
    Name{mode::kCodeRead, "code read"},           Name{mode::kDataRead, "data read"},
    Name{mode::kDataWrite, "data write"},         Name{mode::kRegisterRead, "register read"},
    Name{mode::kRegisterWrite, "register write"},
};
constexpr std::array kBlockAccessNames{
    Name{mode::kSpareRead, "spare read"},   Name{mode::kPageRead, "page read"},
    Name{mode::kSpareWrite, "spare write"}, Name{mode::kPageWrite, "page write"},
    Name{mode::kBlockErase, "block erase"},
};
constexpr std::array kWordAccessNames{
    Name{mode::kWordWrite, "word write"},
    Name{mode::kWordRead, "word read"},
};
constexpr std::array kControlNames{
    Name{mode::kFlashId, "flash ID read"},
};

// Linear search; nullptr when the code is not in the table, which lets callers fall back to
// another name.
template <size_t N>
const char* find(const std::array<Name, N>& names, uint8_t code) {
  for (const Name& name : names) {
    if (name.code == code)
      return name.text;
  }
  return nullptr;
}

// Names of the sense keys, as the SCSI standards give them.
constexpr std::array<const char*, 16> kSenseKeys{
    "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
    "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
    "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "RESERVED 0C",    "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED",
};

// Sense response codes for fixed and descriptor format, each in a current and a deferred form.
constexpr uint8_t kFixedCurrent = 0x70, kFixedDeferred = 0x71;
constexpr uint8_t kDescriptorCurrent = 0x72, kDescriptorDeferred = 0x73;
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kCheckCondition = 0x02;

std::string sense_words(const platform::scsi::Result& result) {
  const auto& s = result.sense;
  // The mask drops bit 7 of byte 0 before the format is checked.
  const uint8_t code = s[0] & kResponseCodeMask;
  uint8_t key = 0, asc = 0, ascq = 0;
  // Fixed format needs at least 14 bytes: the key is the low nibble of byte 2, and ASC and ASCQ
  // are bytes 12 and 13.
  if ((code == kFixedCurrent || code == kFixedDeferred) && result.sense_length >= 14) {
    key = s[2] & 0x0F;
    asc = s[12];
    ascq = s[13];
  } else if ((code == kDescriptorCurrent || code == kDescriptorDeferred) &&
             result.sense_length >= 4) {
    // Descriptor format holds the key, ASC and ASCQ in bytes 1 to 3.
    key = s[1] & 0x0F;
    asc = s[2];
    ascq = s[3];
  } else {
    // An unknown format or too short a sense gives an empty string, and failure_text then falls
    // back to the status text.
    return {};
  }
  char text[48];
  // The key is masked to 0 to 15, so it always indexes kSenseKeys; key 3, ASC 0x11 and ASCQ 0 give
  // "MEDIUM ERROR 03/11/00".
  std::snprintf(text, sizeof text, "%s %02X/%02X/%02X", kSenseKeys[key], key, asc, ascq);
  return text;
}

}  // namespace

std::string command_name(const CommandBlock& block) {
  const uint8_t op = block.bytes[0];
  char text[40];
  // For any other opcode the name comes from the standard table, or the hex form such as "command
  // 5A".
  if (op != kVendorOp) {
    if (const char* name = find(kStandardNames, op))
      return name;
    std::snprintf(text, sizeof text, "command %02X", op);
    return text;
  }
  const uint8_t sub = block.bytes[1];
  const uint8_t mode_byte = block.bytes[6];
  // Vendor commands carry the sub-code in byte 1 and the mode in byte 6.
  const char* name = find(kVendorNames, sub);
  // For these sub-codes the mode decides the name. An unknown mode under the register or
  // block-access sub-codes gives nullptr and the hex form; the LUN and control sub-codes fall back
  // to their group name.
  if (sub == kSubRegister)
    name = find(kRegisterNames, mode_byte);
  else if (sub == kSubBlockAccess)
    name = find(kBlockAccessNames, mode_byte);
  else if (sub == kSubLunConfig)
    name = find(kWordAccessNames, mode_byte) ? find(kWordAccessNames, mode_byte) : "LUN setting";
  else if (sub == kSubControlAccess)
    name = find(kControlNames, mode_byte) ? find(kControlNames, mode_byte) : "control access";
  if (name != nullptr)
    return name;
  std::snprintf(text, sizeof text, "vendor command EE %02X (mode %02X)", sub, mode_byte);
  return text;
}

std::string failure_text(const platform::scsi::Result& result) {
  char text[64];
  // Without an answer there is no status to report, so the errno text is used, or "request failed"
  // when no errno was set.
  if (!result.request_ok) {
    std::snprintf(text, sizeof text, "no answer (%s)",
                  result.last_error != 0 ? std::strerror(result.last_error) : "request failed");
    return text;
  }
  // Only CHECK CONDITION carries sense data; any other status, or sense that cannot be decoded, is
  // reported by its status byte.
  if (result.scsi_status == kCheckCondition) {
    const std::string sense = sense_words(result);
    if (!sense.empty())
      return sense;
  }
  std::snprintf(text, sizeof text, "status %02X without sense", result.scsi_status);
  return text;
}

}  // namespace osprey::commands
