/*
 * Checks the registry's access control. A key is created under a SYSTEM token and given a
 * two-entry access list. It then refuses writes, list changes and ownership changes to other
 * tokens until an administrator enables the take-ownership privilege, claims the key for the
 * Administrators group and rewrites its list. Tokens come from three helper functions and are made
 * current with ScopedToken, so each registry call is checked against whichever token is in scope.
 * Table-driven cases test access_granted directly, and further tests cover the text form of an
 * access list and the token built for the running process.
 */
#include <gtest/gtest.h>

#include "platform/registry/process_token.h"
#include "platform/registry/registry.h"
#include "platform/registry/security.h"

namespace reg = platform::registry;
using reg::AccessEntry;
using reg::AceType;
using reg::Key;

namespace {

// Copies of the well-known principal strings, kept as std::string so they can go straight into
// token group lists and access-list entries.
const std::string kEveryone(reg::kSidEveryone);
const std::string kAdministrators(reg::kSidAdministrators);
const std::string kSystem(reg::kSidSystem);

// A token for SYSTEM itself, in the Everyone and Administrators groups and holding no privileges.
reg::ProcessToken system_token() {
  return reg::ProcessToken(kSystem, {kEveryone, kAdministrators}, {});
}
// Root's user SID with Administrators membership and the take-ownership privilege held but not yet
// enabled; tests must call adjust_privilege before it counts.
reg::ProcessToken administrator_token() {
  return reg::ProcessToken(reg::unix_user_sid(0), {kEveryone, kAdministrators},
                           {std::string(reg::SE_TAKE_OWNERSHIP_NAME)});
}
// An ordinary user 1000 in Everyone and its own group, with no privileges, so adjust_privilege
// cannot enable any for it.
reg::ProcessToken user_token() {
  return reg::ProcessToken(reg::unix_user_sid(1000), {kEveryone, reg::unix_group_sid(1000)}, {});
}

// A device record as the platform protects it: owned by SYSTEM, which alone
// may change it; everyone may read.
class ProtectedKeyTest : public testing::Test {
 protected:
  // Runs as SYSTEM so the key gets SYSTEM as its owner; the token scope ends with SetUp, and each
  // test installs its own token.
  void SetUp() override {
    reg::ProcessToken system = system_token();
    reg::ScopedToken as_system(system);
    Key key;
    ASSERT_EQ(registry_.create_key(reg::HKEY_LOCAL_MACHINE, kPath, 0, reg::KEY_ALL_ACCESS, &key),
              reg::ERROR_SUCCESS);
    // Replaces the key's list: SYSTEM gets every right and Everyone only KEY_READ, so any other
    // token can open it for reading and nothing more.
    ASSERT_EQ(registry_.set_dacl(key, reg::Acl{{AceType::kAllow, reg::KEY_ALL_ACCESS, kSystem},
                                               {AceType::kAllow, reg::KEY_READ, kEveryone}}),
              reg::ERROR_SUCCESS);
  }

  // Opens the fixture's key from HKEY_LOCAL_MACHINE with the given access mask, checked against
  // whatever token is current.
  reg::LSTATUS open(uint32_t access, Key* key) {
    return registry_.open_key(reg::HKEY_LOCAL_MACHINE, kPath, access, key);
  }

  static constexpr const char* kPath = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1209&Pid_0001";
  // Each test gets a new fixture and so its own Registry built on the ":memory:" location.
  reg::Registry registry_{":memory:"};
};

// Administrators membership alone adds nothing beyond the Everyone read entry. Deleting, setting
// values, changing the list and, while the privilege is held but disabled, changing the owner are
// all refused. Reading still works and shows SYSTEM as the owner.
TEST_F(ProtectedKeyTest, RefusesChangesToThoseWithoutRights) {
  reg::ProcessToken admin = administrator_token();
  reg::ScopedToken scope(admin);
  Key key;
  EXPECT_EQ(registry_.delete_key(reg::HKEY_LOCAL_MACHINE, kPath), reg::ERROR_ACCESS_DENIED);
  EXPECT_EQ(open(reg::KEY_SET_VALUE, &key), reg::ERROR_ACCESS_DENIED);
  EXPECT_EQ(open(reg::WRITE_DAC, &key), reg::ERROR_ACCESS_DENIED);
  EXPECT_EQ(open(reg::WRITE_OWNER, &key), reg::ERROR_ACCESS_DENIED);  // privilege not enabled
  ASSERT_EQ(open(reg::KEY_READ, &key), reg::ERROR_SUCCESS);
  reg::KeySecurity security;
  ASSERT_EQ(registry_.get_security(key, &security), reg::ERROR_SUCCESS);
  EXPECT_EQ(security.owner, kSystem);
}

// Enabling take-ownership lets WRITE_OWNER open the key, but the new owner must be a SID the token
// carries. Once Administrators owns the key the privilege is dropped again, and owner rights alone
// then allow WRITE_DAC.
TEST_F(ProtectedKeyTest, AnAdministratorTakesItOverAndDeletesIt) {
  reg::ProcessToken admin = administrator_token();
  reg::ScopedToken scope(admin);
  ASSERT_EQ(admin.adjust_privilege(reg::SE_TAKE_OWNERSHIP_NAME, true), reg::ERROR_SUCCESS);
  Key key;
  ASSERT_EQ(open(reg::WRITE_OWNER, &key), reg::ERROR_SUCCESS);
  // SYSTEM is neither the token's user nor one of its groups, so it cannot be made the owner.
  EXPECT_EQ(registry_.set_owner(key, kSystem), reg::ERROR_INVALID_OWNER);  // not its own
  ASSERT_EQ(registry_.set_owner(key, kAdministrators), reg::ERROR_SUCCESS);
  ASSERT_EQ(admin.adjust_privilege(reg::SE_TAKE_OWNERSHIP_NAME, false), reg::ERROR_SUCCESS);

  // As owner it may now rewrite the access list.
  ASSERT_EQ(open(reg::WRITE_DAC, &key), reg::ERROR_SUCCESS);
  // The new list uses generic rights; GENERIC_ALL for Administrators is what lets the delete below
  // succeed.
  ASSERT_EQ(registry_.set_dacl(key, reg::Acl{{AceType::kAllow, reg::GENERIC_READ, kEveryone},
                                             {AceType::kAllow, reg::GENERIC_ALL, kAdministrators}}),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(registry_.delete_key(reg::HKEY_LOCAL_MACHINE, kPath), reg::ERROR_SUCCESS);
}

// A token that never held the privilege gets ERROR_NOT_ALL_ASSIGNED when enabling it, and an
// unknown name gets ERROR_NO_SUCH_PRIVILEGE. The key stays closed to ownership change and
// deletion.
TEST_F(ProtectedKeyTest, AUserCannotTakeItOver) {
  reg::ProcessToken user = user_token();
  reg::ScopedToken scope(user);
  EXPECT_EQ(user.adjust_privilege(reg::SE_TAKE_OWNERSHIP_NAME, true), reg::ERROR_NOT_ALL_ASSIGNED);
  EXPECT_EQ(user.adjust_privilege("SeNoSuchPrivilege", true), reg::ERROR_NO_SUCH_PRIVILEGE);
  Key key;
  EXPECT_EQ(open(reg::WRITE_OWNER, &key), reg::ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry_.delete_key(reg::HKEY_LOCAL_MACHINE, kPath), reg::ERROR_ACCESS_DENIED);
}

// The child is created as SYSTEM inside its own scope. The ordinary user then can neither delete
// it nor create a new branch beneath the protected key, which shows the child carries the parent's
// restrictive entries.
TEST_F(ProtectedKeyTest, NewSubkeysInheritTheAccessList) {
  Key child;
  {
    reg::ProcessToken system = system_token();
    reg::ScopedToken as_system(system);
    Key key;
    ASSERT_EQ(open(reg::KEY_ALL_ACCESS, &key), reg::ERROR_SUCCESS);
    ASSERT_EQ(registry_.create_key(key, "0123456789AB", 0, reg::KEY_ALL_ACCESS, &child),
              reg::ERROR_SUCCESS);
  }
  reg::ProcessToken user = user_token();
  reg::ScopedToken scope(user);
  EXPECT_EQ(registry_.delete_key(reg::HKEY_LOCAL_MACHINE, std::string(kPath) + "\\0123456789AB"),
            reg::ERROR_ACCESS_DENIED);
  // Other does not exist yet, so both levels would have to be created under the protected key, and
  // that is refused.
  EXPECT_EQ(registry_.create_key(reg::HKEY_LOCAL_MACHINE, std::string(kPath) + "\\Other\\Deeper", 0,
                                 reg::KEY_ALL_ACCESS, &child),
            reg::ERROR_ACCESS_DENIED);
}

// Each case pairs a key's owner and optional list with a desired mask and the answer
// access_granted must give for the ordinary user token.
TEST(AccessCheck, FollowsTheOrderOfTheEntries) {
  reg::ProcessToken user = user_token();
  const std::string me = user.user();
  struct Case {
    const char* name;
    reg::KeySecurity security;
    uint32_t desired;
    bool granted;
  };
  // No list grants everything, while an empty list grants nothing except WRITE_DAC to the owner.
  // Entries are read in order, so whichever of a deny or an allow for DELETE comes first decides.
  // Rights from several matching entries add up, and GENERIC_READ covers KEY_READ but not
  // KEY_SET_VALUE.
  const Case cases[] = {
      {"no list allows all", {kSystem, std::nullopt}, reg::KEY_ALL_ACCESS, true},
      {"empty list refuses", {kSystem, reg::Acl{}}, reg::KEY_QUERY_VALUE, false},
      {"empty list leaves the owner its list", {me, reg::Acl{}}, reg::WRITE_DAC, true},
      {"deny first wins",
       {kSystem, reg::Acl{{AceType::kDeny, reg::DELETE, me},
                          {AceType::kAllow, reg::KEY_ALL_ACCESS, kEveryone}}},
       reg::DELETE,
       false},
      {"allow first wins",
       {kSystem, reg::Acl{{AceType::kAllow, reg::KEY_ALL_ACCESS, kEveryone},
                          {AceType::kDeny, reg::DELETE, me}}},
       reg::DELETE,
       true},
      {"rights add up",
       {kSystem, reg::Acl{{AceType::kAllow, reg::KEY_QUERY_VALUE, kEveryone},
                          {AceType::kAllow, reg::KEY_SET_VALUE, me}}},
       reg::KEY_QUERY_VALUE | reg::KEY_SET_VALUE,
       true},
      {"other principals do not count",
       {kSystem, reg::Acl{{AceType::kAllow, reg::KEY_ALL_ACCESS, kAdministrators}}},
       reg::KEY_QUERY_VALUE,
       false},
      {"generic read maps to key read",
       {kSystem, reg::Acl{{AceType::kAllow, reg::GENERIC_READ, kEveryone}}},
       reg::KEY_READ,
       true},
      {"generic read is not write",
       {kSystem, reg::Acl{{AceType::kAllow, reg::GENERIC_READ, kEveryone}}},
       reg::KEY_SET_VALUE,
       false},
  };
  // The case name is streamed into any failure message so the failing row can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(reg::access_granted(c.security, user, c.desired), c.granted) << c.name;
}

// A three-entry list mixing allow and deny turns into text and back unchanged. Empty text gives an
// empty list, and the two malformed lines give results that test false.
TEST(AccessList, TextFormRoundTrips) {
  reg::Acl acl = {{AceType::kAllow, reg::GENERIC_READ, kEveryone},
                  {AceType::kDeny, reg::DELETE, "S-1-22-1-1000"},
                  {AceType::kAllow, reg::GENERIC_ALL, kAdministrators}};
  EXPECT_EQ(reg::acl_from_text(reg::acl_to_text(acl)), acl);
  EXPECT_EQ(reg::acl_from_text(""), reg::Acl{});
  EXPECT_FALSE(reg::acl_from_text("X;1;S-1-1-0\n"));
  EXPECT_FALSE(reg::acl_from_text("A;zz;S-1-1-0\n"));
}

// Built from the running process, so the expected answers depend on whether the test runs as root.
// Only root is in Administrators and can enable take-ownership, every process is in Everyone, and
// the privilege starts disabled.
TEST(ProcessToken, RootIsAnAdministratorWithTheTakeOwnershipPrivilege) {
  reg::ProcessToken token = reg::ProcessToken::for_this_process();
  bool root = token.user() == reg::unix_user_sid(0);
  EXPECT_EQ(token.has_sid(kAdministrators), root);
  EXPECT_TRUE(token.has_sid(kEveryone));
  EXPECT_FALSE(token.privilege_enabled(reg::SE_TAKE_OWNERSHIP_NAME));
  EXPECT_EQ(token.adjust_privilege(reg::SE_TAKE_OWNERSHIP_NAME, true),
            root ? reg::ERROR_SUCCESS : reg::ERROR_NOT_ALL_ASSIGNED);
  EXPECT_EQ(token.privilege_enabled(reg::SE_TAKE_OWNERSHIP_NAME), root);
}

}  // namespace
