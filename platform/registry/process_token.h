#pragma once
// The caller's identity for the registry's access checks: a user identifier,
// group identifiers and privileges that can be switched on and off, as with
// the platform's process token. The real token comes from the process's Unix
// ids: root is in the administrators group and holds (not enabled) the
// take-ownership privilege. Tests install their own with ScopedToken.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform::registry {

inline constexpr std::string_view SE_TAKE_OWNERSHIP_NAME = "SeTakeOwnershipPrivilege";
inline constexpr std::string_view SE_BACKUP_NAME = "SeBackupPrivilege";
inline constexpr std::string_view SE_RESTORE_NAME = "SeRestorePrivilege";

class ProcessToken {
 public:
  ProcessToken(std::string user, std::vector<std::string> groups,
               std::vector<std::string> held_privileges);

  // The token of this process, from its effective Unix ids.
  static ProcessToken for_this_process();

  const std::string& user() const { return user_; }
  const std::vector<std::string>& groups() const { return groups_; }
  // The user or one of the groups.
  bool has_sid(std::string_view sid) const;
  bool privilege_enabled(std::string_view privilege) const;

  // Switches one privilege: ERROR_SUCCESS; ERROR_NOT_ALL_ASSIGNED when the
  // token does not hold it; ERROR_NO_SUCH_PRIVILEGE for an unknown name.
  LSTATUS adjust_privilege(std::string_view privilege, bool enable);

 private:
  struct Privilege {
    std::string name;
    bool enabled = false;
  };
  std::string user_;
  std::vector<std::string> groups_;
  mutable std::mutex mutex_;
  std::vector<Privilege> privileges_;
};

// The token in force: the process's own unless a ScopedToken installed one.
ProcessToken& current_token();

class ScopedToken {
 public:
  explicit ScopedToken(ProcessToken& token);
  ~ScopedToken();
  ScopedToken(const ScopedToken&) = delete;
  ScopedToken& operator=(const ScopedToken&) = delete;

 private:
  ProcessToken* previous_;
};

}  // namespace platform::registry
