/*
 * Builds the caller's token from the process's effective Unix ids, and lets a ScopedToken swap
 * another one in for current_token() through one process-wide atomic pointer. User and groups are
 * fixed at construction; only the enabled flags of privileges change, under the mutex.
 */
#include "platform/registry/process_token.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/registry/security.h"

namespace platform::registry {
namespace {

// These are the only names adjust_privilege accepts; a root token holds all three, none of them
// enabled.
constexpr std::array<std::string_view, 3> kKnownPrivileges = {SE_TAKE_OWNERSHIP_NAME,
                                                              SE_BACKUP_NAME, SE_RESTORE_NAME};

std::atomic<ProcessToken*>& installed() {
  static std::atomic<ProcessToken*> token{nullptr};
  return token;
}

}  // namespace

ProcessToken::ProcessToken(std::string user, std::vector<std::string> groups,
                           std::vector<std::string> held_privileges)
    : user_(std::move(user)), groups_(std::move(groups)) {
  // Every held privilege starts disabled until adjust_privilege enables it.
  for (std::string& name : held_privileges)
    privileges_.push_back({std::move(name), false});
}

ProcessToken ProcessToken::for_this_process() {
  uid_t uid = geteuid();
  std::vector<std::string> groups = {std::string(kSidEveryone), unix_group_sid(getegid())};
  std::vector<std::string> privileges;
  // Only uid 0 joins the administrators group and gets privileges; any other user holds none, so
  // adjust_privilege answers ERROR_NOT_ALL_ASSIGNED for a known name.
  if (uid == 0) {
    groups.emplace_back(kSidAdministrators);
    privileges.assign(kKnownPrivileges.begin(), kKnownPrivileges.end());
  }
  return ProcessToken(unix_user_sid(uid), std::move(groups), std::move(privileges));
}

bool ProcessToken::has_sid(std::string_view sid) const {
  return user_ == sid || std::find(groups_.begin(), groups_.end(), sid) != groups_.end();
}

bool ProcessToken::privilege_enabled(std::string_view privilege) const {
  std::lock_guard lock(mutex_);
  return std::any_of(privileges_.begin(), privileges_.end(),
                     [&](const Privilege& held) { return held.enabled && held.name == privilege; });
}

LSTATUS ProcessToken::adjust_privilege(std::string_view privilege, bool enable) {
  if (std::find(kKnownPrivileges.begin(), kKnownPrivileges.end(), privilege) ==
      kKnownPrivileges.end())
    return ERROR_NO_SUCH_PRIVILEGE;
  std::lock_guard lock(mutex_);
  for (Privilege& held : privileges_) {
    if (held.name == privilege) {
      held.enabled = enable;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NOT_ALL_ASSIGNED;
}

ProcessToken& current_token() {
  // Built once, on the first call; an installed token, when set, is returned instead.
  static ProcessToken process_token = ProcessToken::for_this_process();
  ProcessToken* token = installed().load();
  return token != nullptr ? *token : process_token;
}

// Keeps the token it replaced so the destructor can restore it, which makes nested scopes unwind
// in reverse order.
ScopedToken::ScopedToken(ProcessToken& token) : previous_(installed().exchange(&token)) {}

ScopedToken::~ScopedToken() {
  installed().store(previous_);
}

}  // namespace platform::registry
