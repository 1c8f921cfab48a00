/*
 * Two commands that change USB device records through IOspreyCtrl. Each parses VID and PID with
 * parse_ids, which also checks the word count, and exits 2 on a usage error before any component
 * is loaded. It then starts a ComponentSession, exiting 3 when that fails, makes one call, and
 * exits 1 unless the call answers 1.
 */
#include "tools/osprey/device_record_commands.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/text/text.h"
#include "tools/osprey/component_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

std::optional<DWORD> parse_id(std::string_view text) {
  // Parsed in base 16, and capped at 0xFFFF because USB vendor and product IDs are 16 bits.
  const std::optional<DWORD> value = parse_number(text, 16);
  if (!value || *value > 0xFFFF)
    return std::nullopt;
  return value;
}

struct Ids {
  DWORD vendor = 0;
  DWORD product = 0;
};

// VID and PID first, then `extra` more words (any of the counts given);
// nullopt after telling the usage.
std::optional<Ids> parse_ids(const std::vector<std::string>& arguments, const char* usage,
                             std::initializer_list<std::size_t> extra) {
  // With fewer than two words, arguments.size() - 2 wraps around as an unsigned value and matches
  // no count; the size check below rejects that case anyway. For counts {0, 3}, 2 or 5 words pass
  // and 3 or 4 are refused.
  const bool counted = std::find(extra.begin(), extra.end(), arguments.size() - 2) != extra.end();
  const std::optional<DWORD> vendor =
      arguments.size() >= 2 && counted ? parse_id(arguments[0]) : std::nullopt;
  const std::optional<DWORD> product =
      arguments.size() >= 2 && counted ? parse_id(arguments[1]) : std::nullopt;
  if (!vendor || !product) {
    std::fprintf(stderr, "osprey: usage: %s (VID and PID in hexadecimal)\n", usage);
    return std::nullopt;
  }
  return Ids{*vendor, *product};
}

}  // namespace

int run_delete_record(const std::vector<std::string>& arguments) {
  const std::optional<Ids> ids =
      parse_ids(arguments, "osprey delete-record VID PID [VENDOR PRODUCT REVISION]", {0, 3});
  if (!ids)
    return kExitUsage;
  std::unique_ptr<ComponentSession> session = ComponentSession::start();
  if (!session)
    return kExitCannotLoad;
  int32_t result = 0;
  // Any other size here can only be 5, as parse_ids checked, so words 2 to 4 exist.
  if (arguments.size() == 2) {
    result = session->ctrl().DeleteDevRegistryRecord(ids->vendor, ids->product);
  } else {
    // DeleteDevRegistryRecordEx takes UTF-16 texts; the strings live until after the call, so
    // their c_str pointers stay valid through it.
    const std::u16string vendor = platform::text::to_utf16(arguments[2]);
    const std::u16string product = platform::text::to_utf16(arguments[3]);
    const std::u16string revision = platform::text::to_utf16(arguments[4]);
    result = session->ctrl().DeleteDevRegistryRecordEx(ids->vendor, ids->product, vendor.c_str(),
                                                       product.c_str(), revision.c_str());
  }
  if (result != 1) {
    std::fprintf(stderr,
                 "osprey: the record of %04x:%04x is still there; the lines above say why (the "
                 "system's records need root)\n",
                 ids->vendor, ids->product);
    return kExitFailed;
  }
  std::printf("The record of %04x:%04x is gone.\n", ids->vendor, ids->product);
  return kExitOk;
}

int run_ignore_serial(const std::vector<std::string>& arguments) {
  // Only VID and PID are accepted: the count must be exactly 2.
  const std::optional<Ids> ids = parse_ids(arguments, "osprey ignore-serial VID PID", {0});
  if (!ids)
    return kExitUsage;
  std::unique_ptr<ComponentSession> session = ComponentSession::start();
  if (!session)
    return kExitCannotLoad;
  if (session->ctrl().SetIgnoredRegistry(ids->vendor, ids->product) != 1) {
    std::fprintf(stderr,
                 "osprey: the setting for %04x:%04x cannot be written; check that the registry "
                 "file is writable (QRT_REGISTRY)\n",
                 ids->vendor, ids->product);
    return kExitFailed;
  }
  std::printf("Serial numbers of %04x:%04x are ignored.\n", ids->vendor, ids->product);
  return kExitOk;
}

}  // namespace osprey::tool
