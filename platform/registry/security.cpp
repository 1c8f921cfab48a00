/*
 * Maps Unix user and group ids to S-1-22 identifiers, turns generic rights into key rights,
 * decides whether a token gets a set of rights by walking an access list in order, and converts
 * access lists to and from the line-based text kept in the store.
 */
#include "platform/registry/security.h"

#include <charconv>

#include "platform/registry/process_token.h"
#include "platform/registry/registry_types.h"

namespace platform::registry {

std::string unix_user_sid(uint32_t uid) {
  return "S-1-22-1-" + std::to_string(uid);
}

std::string unix_group_sid(uint32_t gid) {
  return "S-1-22-2-" + std::to_string(gid);
}

// Generic bits are dropped and replaced by the key rights they stand for. For example,
// GENERIC_READ|KEY_SET_VALUE (0x80000002) becomes KEY_READ|KEY_SET_VALUE = 0x20019|0x2 = 0x2001B.
uint32_t map_generic_rights(uint32_t mask) {
  uint32_t mapped = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & (GENERIC_READ | GENERIC_EXECUTE))
    mapped |= KEY_READ;
  if (mask & GENERIC_WRITE)
    mapped |= KEY_WRITE;
  if (mask & GENERIC_ALL)
    mapped |= KEY_ALL_ACCESS;
  return mapped;
}

bool access_granted(const KeySecurity& security, const ProcessToken& token, uint32_t desired) {
  uint32_t remaining = map_generic_rights(desired);
  if (!security.dacl)
    return true;
  if (token.has_sid(security.owner))
    remaining &= ~(READ_CONTROL | WRITE_DAC);
  if (token.privilege_enabled(SE_TAKE_OWNERSHIP_NAME))
    remaining &= ~WRITE_OWNER;
  // The loop stops once every desired right is granted, so a deny entry placed after the allows
  // that covered the request has no effect. A deny entry refuses only when it names a right still
  // outstanding.
  for (const AccessEntry& entry : *security.dacl) {
    if (remaining == 0)
      break;
    if (!token.has_sid(entry.sid))
      continue;
    uint32_t rights = map_generic_rights(entry.mask);
    if (entry.type == AceType::kDeny && (rights & remaining) != 0)
      return false;
    if (entry.type == AceType::kAllow)
      remaining &= ~rights;
  }
  return remaining == 0;
}

std::string acl_to_text(const Acl& acl) {
  std::string text;
  char mask[9];
  for (const AccessEntry& entry : acl) {
    // `to_chars` writes no terminating zero, so only [mask, end) is appended. Eight lowercase hex
    // digits are enough for any 32-bit mask, and no leading zeros are written.
    auto end = std::to_chars(mask, mask + sizeof mask, entry.mask, 16).ptr;
    text += entry.type == AceType::kAllow ? "A;" : "D;";
    text.append(mask, end);
    text += ";" + entry.sid + "\n";
  }
  return text;
}

// Every line must end in '\n', so text without a final newline is rejected as a whole. Empty text
// yields an empty list, not nullopt.
std::optional<Acl> acl_from_text(std::string_view text) {
  Acl acl;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The search starts after "A;", so it finds the ';' that ends the mask. The sid is the rest of
    // the line.
    std::size_t second = line.find(';', 2);
    if (line.size() < 5 || (line[0] != 'A' && line[0] != 'D') || line[1] != ';' ||
        second == std::string_view::npos)
      return std::nullopt;
    AccessEntry entry;
    entry.type = line[0] == 'A' ? AceType::kAllow : AceType::kDeny;
    auto [ptr, error] = std::from_chars(line.data() + 2, line.data() + second, entry.mask, 16);
    if (error != std::errc() || ptr != line.data() + second)
      return std::nullopt;
    entry.sid = std::string(line.substr(second + 1));
    acl.push_back(std::move(entry));
  }
  return acl;
}

}  // namespace platform::registry
