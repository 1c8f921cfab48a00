/*
 * Takes over a key below HKEY_LOCAL_MACHINE in up to two steps. First a new access list is
 * written. If that is refused with access denied, the take-ownership privilege is switched on, the
 * administrators are made owner, the privilege is switched off again, and the access list is
 * written a second time. NamedKey opens the key anew with only the right each change needs.
 * TakeOwnershipPrivilege switches the privilege off on every early return.
 */
#include "component/discovery/key_takeover.h"

#include "component/discovery/discovery_texts.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace reg = platform::registry;

// Read access for everyone and full access for administrators, plus full access for the token's
// user when that user is not in the administrators group.
reg::Acl takeover_access_list(const reg::ProcessToken& token) {
  reg::Acl acl = {{reg::AceType::kAllow, reg::GENERIC_READ, std::string(reg::kSidEveryone)},
                  {reg::AceType::kAllow, reg::GENERIC_ALL, std::string(reg::kSidAdministrators)}};
  if (!token.has_sid(reg::kSidAdministrators))
    acl.push_back({reg::AceType::kAllow, reg::GENERIC_ALL, token.user()});
  return acl;
}

// The key as the security functions reach it ("MACHINE\<path>"): opened
// anew with just the right each change needs.
class NamedKey {
 public:
  // `path_` is a reference, so a NamedKey must not outlive the string it was given.
  NamedKey(reg::Registry& registry, const std::string& path) : registry_(registry), path_(path) {}

  reg::LSTATUS set_dacl(const reg::Acl& acl) {
    reg::Key key;
    // A failed open returns its own status, so access denied at open time also leads to the
    // ownership step.
    reg::LSTATUS status = open(reg::WRITE_DAC, &key);
    return status != reg::ERROR_SUCCESS ? status : registry_.set_dacl(key, acl);
  }

  reg::LSTATUS set_owner(std::string_view owner) {
    reg::Key key;
    reg::LSTATUS status = open(reg::WRITE_OWNER, &key);
    return status != reg::ERROR_SUCCESS ? status : registry_.set_owner(key, owner);
  }

 private:
  reg::LSTATUS open(uint32_t access, reg::Key* key) {
    return registry_.open_key(reg::HKEY_LOCAL_MACHINE, path_, access, key);
  }

  reg::Registry& registry_;
  const std::string& path_;
};

// Holds the take-ownership privilege while alive; switching it off again
// is checked by the caller through release().
class TakeOwnershipPrivilege {
 public:
  // `held_` records whether switching the privilege on worked; the destructor switches it off only
  // then.
  explicit TakeOwnershipPrivilege(reg::ProcessToken& token)
      : token_(token), held_(set_privilege(token, reg::SE_TAKE_OWNERSHIP_NAME, true)) {}
  ~TakeOwnershipPrivilege() {
    if (held_)
      token_.adjust_privilege(reg::SE_TAKE_OWNERSHIP_NAME, false);
  }
  TakeOwnershipPrivilege(const TakeOwnershipPrivilege&) = delete;
  TakeOwnershipPrivilege& operator=(const TakeOwnershipPrivilege&) = delete;

  bool held() const { return held_; }
  // Clearing `held_` first keeps the destructor from switching the privilege off a second time,
  // even when this attempt fails.
  bool release() {
    held_ = false;
    return set_privilege(token_, reg::SE_TAKE_OWNERSHIP_NAME, false);
  }

 private:
  reg::ProcessToken& token_;
  bool held_;
};

}  // namespace

// Each refusal is reported with its own text; all of them give false.
bool set_privilege(reg::ProcessToken& token, std::string_view privilege, bool enable) {
  const reg::LSTATUS status = token.adjust_privilege(privilege, enable);
  if (status == reg::ERROR_NO_SUCH_PRIVILEGE) {
    platform::trace::outf(texts::kLookupPrivilegeFailed, static_cast<unsigned>(status));
    return false;
  }
  if (status == reg::ERROR_NOT_ALL_ASSIGNED) {
    platform::trace::out(texts::kPrivilegeNotHeld);
    return false;
  }
  if (status != reg::ERROR_SUCCESS) {
    platform::trace::outf(texts::kAdjustPrivilegeFailed, static_cast<unsigned>(status));
    return false;
  }
  return true;
}

void take_over_key(reg::Registry& registry, const std::string& path) {
  reg::ProcessToken& token = reg::current_token();
  const reg::Acl acl = takeover_access_list(token);
  NamedKey key(registry, path);
  reg::LSTATUS status = key.set_dacl(acl);
  if (status == reg::ERROR_SUCCESS) {
    platform::trace::out(texts::kDaclChanged);
    return;
  }
  // Only access denied leads on to taking ownership; any other error ends the takeover.
  if (status != reg::ERROR_ACCESS_DENIED) {
    platform::trace::outf(texts::kFirstSetSecurityFailed, static_cast<unsigned>(status));
    return;
  }
  TakeOwnershipPrivilege privilege(token);
  if (!privilege.held()) {
    platform::trace::out(texts::kNotAdministrator);
    return;
  }
  status = key.set_owner(reg::kSidAdministrators);
  if (status != reg::ERROR_SUCCESS) {
    platform::trace::outf(texts::kCouldNotSetOwner, static_cast<unsigned>(status));
    return;
  }
  // The privilege is switched off before the second change; if that fails, the access list is left
  // unchanged.
  if (!privilege.release()) {
    platform::trace::out(texts::kPrivilegeOffFailed);
    return;
  }
  // The same list is written again, now that the administrators own the key.
  status = key.set_dacl(acl);
  if (status != reg::ERROR_SUCCESS)
    platform::trace::outf(texts::kSecondSetSecurityFailed, static_cast<unsigned>(status));
  else
    platform::trace::out(texts::kDaclChanged);
}

}  // namespace osprey::discovery
