#pragma once
// Owner and access list of a key, in the spirit of the platform's security
// descriptors: principals are security identifiers in their string form
// ("S-1-5-32-544"), an access list is an ordered list of allow and deny
// entries, and a key without an access list ("null DACL") refuses nobody.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

class ProcessToken;

inline constexpr std::string_view kSidEveryone = "S-1-1-0";
inline constexpr std::string_view kSidAdministrators = "S-1-5-32-544";
inline constexpr std::string_view kSidSystem = "S-1-5-18";

// Identifiers of Unix users and groups, in the usual S-1-22 mapping.
std::string unix_user_sid(uint32_t uid);
std::string unix_group_sid(uint32_t gid);

enum class AceType { kAllow, kDeny };

struct AccessEntry {
  AceType type = AceType::kAllow;
  uint32_t mask = 0;  // key rights; generic rights are mapped when checked
  std::string sid;
  bool operator==(const AccessEntry&) const = default;
};
using Acl = std::vector<AccessEntry>;

struct KeySecurity {
  std::string owner;
  std::optional<Acl> dacl;  // nullopt: no access list, everyone allowed
  bool operator==(const KeySecurity&) const = default;
};

// Generic rights turned into key rights.
uint32_t map_generic_rights(uint32_t mask);

// Whether the token gets every right in `desired` on an object with this
// security: entries are taken in order, a deny entry refuses the rights it
// names that are not yet granted. The owner always gets READ_CONTROL and
// WRITE_DAC; an enabled take-ownership privilege gives WRITE_OWNER.
bool access_granted(const KeySecurity& security, const ProcessToken& token, uint32_t desired);

// Text form kept in the store: one entry per line, "A|D;<hex mask>;<sid>".
std::string acl_to_text(const Acl& acl);
std::optional<Acl> acl_from_text(std::string_view text);

}  // namespace platform::registry
