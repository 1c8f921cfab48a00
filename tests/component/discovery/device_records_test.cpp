// Registry upkeep: deleting device records (taking protected keys over on
// the way) and the serial number setting, with what goes to standard output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/discovery/key_takeover.h"
#include "platform/registry/process_token.h"
#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "tests/osprey/component_fixture.h"

namespace {

using osprey::testing::ComPtr;
using osprey::testing::create;
using ::testing::ElementsAre;
namespace reg = platform::registry;
namespace trace = platform::trace;

// The device record DeleteDevRegistryRecord(0x1209, 0xAB) is expected to reach: vendor and product
// each written as four hex digits, so 0xAB becomes "00ab".
constexpr char kDeviceRecord[] = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1209&Pid_00ab";
// Suffixes appended to kDeviceRecord (kParameters nests under kInstance), giving a record three
// keys deep.
constexpr char kInstance[] = "\\0123456789AB";
constexpr char kParameters[] = "\\0123456789AB\\Device Parameters";
// The USBSTOR key DeleteDevRegistryRecordEx is expected to build from the vendor "QRT", product
// "Flash_Disk" and revision "1.00" texts.
constexpr char kDiskRecord[] =
    "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_QRT&Prod_Flash_Disk&Rev_1.00";

// Each test gets an empty in-memory registry and three identities: SYSTEM, an administrator
// holding the take-ownership privilege, and a plain user with neither.
class DeviceRecords : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so the registry is already installed when the component
  // is created.
  void SetUp() override { create(IID_IOspreyCtrl, ctrl_); }

  // Makes the key and its missing parents as `token`; a protected key's
  // access list lets everyone read it and only SYSTEM change it.
  void make_key(reg::ProcessToken& token, const std::string& path, bool protect) {
    // The registry calls below run as `token` until `as` goes out of scope.
    reg::ScopedToken as(token);
    reg::Key key;
    ASSERT_EQ(registry_.create_key(reg::HKEY_LOCAL_MACHINE, path, 0, reg::KEY_ALL_ACCESS, &key),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(registry_.set_value(key, "Class", reg::Value::sz("USB")), reg::ERROR_SUCCESS);
    if (!protect)
      return;
    const reg::Acl acl = {
        {reg::AceType::kAllow, reg::GENERIC_ALL, std::string(reg::kSidSystem)},
        {reg::AceType::kAllow, reg::GENERIC_READ, std::string(reg::kSidEveryone)}};
    ASSERT_EQ(registry_.set_dacl(key, acl), reg::ERROR_SUCCESS);
  }
  // Parents come first, so the device key, its instance key and the instance's Device Parameters
  // key all get the same protection.
  void make_device_record(reg::ProcessToken& token, bool protect) {
    for (const std::string& path :
         {std::string(kDeviceRecord), std::string(kDeviceRecord) + kInstance,
          std::string(kDeviceRecord) + kParameters})
      make_key(token, path, protect);
  }
  // Checks as SYSTEM, so a protected key that survived is still seen; an open that fails for any
  // reason counts as absent.
  bool exists(const std::string& path) {
    reg::ScopedToken as(system_);
    reg::Key key;
    return registry_.open_key(reg::HKEY_LOCAL_MACHINE, path, reg::KEY_READ, &key) ==
           reg::ERROR_SUCCESS;
  }

  reg::Registry registry_{":memory:"};
  // Declared after registry_ because members are built in declaration order and this one takes
  // registry_ by reference.
  reg::ScopedRegistry installed_{registry_};
  reg::ProcessToken system_{std::string(reg::kSidSystem), {std::string(reg::kSidEveryone)}, {}};
  // Only this token is both in Administrators and holds SE_TAKE_OWNERSHIP_NAME; it can take over a
  // SYSTEM-owned key and user_ cannot.
  reg::ProcessToken admin_{"S-1-22-1-0",
                           {std::string(reg::kSidEveryone), std::string(reg::kSidAdministrators)},
                           {std::string(reg::SE_TAKE_OWNERSHIP_NAME)}};
  reg::ProcessToken user_{"S-1-22-1-1000", {std::string(reg::kSidEveryone), "S-1-22-2-1000"}, {}};
  ComPtr<IOspreyCtrl> ctrl_;
};

// With no record at all, the first security change fails with 2 (the Windows file-not-found code);
// the call still answers 1.
TEST_F(DeviceRecords, UnknownDeviceCountsAsDeleted) {
  reg::ScopedToken as(user_);
  trace::Capture capture;
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecord(0x1209, 0xAB), 1);
  EXPECT_THAT(capture.debug_lines(), ElementsAre("DeleteDevRegistryRecord()"));
  EXPECT_THAT(capture.out_lines(),
              ElementsAre("First SetNamedSecurityInfo call failed: 2\n", "Key not found.\n"));
}

TEST_F(DeviceRecords, ProtectedRecordIsTakenOverAndDeletedByAnAdministrator) {
  make_device_record(system_, true);
  reg::ScopedToken as(admin_);
  trace::Capture capture;
  // Only the low 16 bits count, written in lower case.
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecord(0xFFFF1209, 0xAB), 1);
  // One line for each of the three keys of the record.
  EXPECT_THAT(capture.out_lines(),
              ElementsAre("Successfully changed DACL\n", "Successfully changed DACL\n",
                          "Successfully changed DACL\n"));
  EXPECT_FALSE(exists(kDeviceRecord));
  // The record goes but its USB parent stays.
  EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Enum\\USB"));
  // The take-ownership privilege enabled for the takeover is turned off again afterwards.
  EXPECT_FALSE(admin_.privilege_enabled(reg::SE_TAKE_OWNERSHIP_NAME));
}

TEST_F(DeviceRecords, ProtectedRecordStaysForSomeoneWhoIsNotAnAdministrator) {
  make_device_record(system_, true);
  reg::ScopedToken as(user_);
  trace::Capture capture;
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecord(0x1209, 0xAB), 0);
  // Each of the three keys gets these two lines, so six in all, and the call answers 0.
  const std::vector<std::string> refused = {"The token does not have the specified privilege. \n",
                                            "You must be logged on as Administrator.\n"};
  std::vector<std::string> expected;
  for (int key = 0; key < 3; ++key)
    expected.insert(expected.end(), refused.begin(), refused.end());
  EXPECT_EQ(capture.out_lines(), expected);
  EXPECT_TRUE(exists(std::string(kDeviceRecord) + kParameters));
}

TEST_F(DeviceRecords, OwnRecordIsDeletedWithoutLockingItsOwnerOut) {
  // Made as user_ without protection, so the user can already change its own keys.
  make_device_record(user_, false);
  reg::ScopedToken as(user_);
  trace::Capture capture;
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecord(0x1209, 0xAB), 1);
  // The two keys with subkeys are taken over; the last one goes at once.
  EXPECT_THAT(capture.out_lines(),
              ElementsAre("Successfully changed DACL\n", "Successfully changed DACL\n"));
  EXPECT_FALSE(exists(kDeviceRecord));
}

// What a takeover leaves on the key: the world may read and no more, the
// administrators may do anything, and a caller who is not an administrator
// keeps full access for itself.
TEST_F(DeviceRecords, TakeoverLeavesReadForTheWorldAndAllForAdministrators) {
  // Opens with READ_CONTROL only, which is enough to read the owner and access list back.
  const auto read_back = [&](reg::ProcessToken& token, const std::string& path) {
    reg::ScopedToken as(token);
    reg::Key key;
    reg::KeySecurity security;
    EXPECT_EQ(registry_.open_key(reg::HKEY_LOCAL_MACHINE, path, reg::READ_CONTROL, &key),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(registry_.get_security(key, &security), reg::ERROR_SUCCESS);
    return security;
  };
  const auto opens = [&](reg::ProcessToken& token, const std::string& path, uint32_t access) {
    reg::ScopedToken as(token);
    reg::Key key;
    return registry_.open_key(reg::HKEY_LOCAL_MACHINE, path, access, &key) == reg::ERROR_SUCCESS;
  };
  const reg::AccessEntry world_reads{reg::AceType::kAllow, reg::GENERIC_READ,
                                     std::string(reg::kSidEveryone)};
  const reg::AccessEntry administrators_all{reg::AceType::kAllow, reg::GENERIC_ALL,
                                            std::string(reg::kSidAdministrators)};

  make_key(system_, kDeviceRecord, true);
  {
    reg::ScopedToken as(admin_);
    osprey::discovery::take_over_key(registry_, kDeviceRecord);
  }
  const reg::KeySecurity protected_key = read_back(admin_, kDeviceRecord);
  // The owner becomes the Administrators group, not the administrator's own SID.
  EXPECT_EQ(protected_key.owner, reg::kSidAdministrators);
  EXPECT_EQ(protected_key.dacl, (reg::Acl{world_reads, administrators_all}));
  EXPECT_TRUE(opens(user_, kDeviceRecord, reg::KEY_READ));
  EXPECT_FALSE(opens(user_, kDeviceRecord, reg::KEY_SET_VALUE));
  EXPECT_TRUE(opens(admin_, kDeviceRecord, reg::KEY_ALL_ACCESS));

  // The same takeover done by a caller who is not an administrator, on a key it made itself.
  make_key(user_, kDiskRecord, false);
  {
    reg::ScopedToken as(user_);
    osprey::discovery::take_over_key(registry_, kDiskRecord);
  }
  // This third entry is what keeps user_ from locking itself out of its own key.
  const reg::AccessEntry user_all{reg::AceType::kAllow, reg::GENERIC_ALL, user_.user()};
  EXPECT_EQ(read_back(user_, kDiskRecord).dacl,
            (reg::Acl{world_reads, administrators_all, user_all}));
  EXPECT_TRUE(opens(admin_, kDiskRecord, reg::KEY_ALL_ACCESS));
}

TEST_F(DeviceRecords, ExDeletesTheDeviceAndTheDiskRecord) {
  make_device_record(user_, false);
  // The disk record gets an instance subkey, so it cannot be deleted before that subkey is.
  make_key(user_, std::string(kDiskRecord) + kInstance, false);
  reg::ScopedToken as(user_);
  trace::Capture capture;
  // The three texts fill Ven_, Prod_ and Rev_ in kDiskRecord, so this names exactly the key made
  // above.
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecordEx(0x1209, 0xAB, u"QRT", u"Flash_Disk", u"1.00"), 1);
  EXPECT_EQ(capture.debug_lines().front(), "DeleteDevRegistryRecordEx()");
  EXPECT_FALSE(exists(kDeviceRecord));
  EXPECT_FALSE(exists(kDiskRecord));
}

TEST_F(DeviceRecords, ExRefusesTextsThatWouldNameAnotherKey) {
  const std::string other = "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_A&Prod_B&Rev_C";
  make_key(user_, other + "\\Keep", false);
  reg::ScopedToken as(user_);
  const std::u16string long_text(250, u'x');
  // A backslash in a text would step into the subkeys of another device's key; the call refuses
  // and answers 0.
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecordEx(1, 2, u"A&Prod_B&Rev_C\\Keep", u"", u""), 0);
  // A text this long is refused as well; Keep surviving shows that neither call deleted anything.
  EXPECT_EQ(ctrl_->DeleteDevRegistryRecordEx(1, 2, u"A", u"B", long_text.c_str()), 0);
  EXPECT_TRUE(exists(other + "\\Keep"));
}

TEST_F(DeviceRecords, IgnoredSerialNumberValueIsWritten) {
  reg::ScopedToken as(user_);
  trace::Capture capture;
  EXPECT_EQ(ctrl_->SetIgnoredRegistry(0x1209, 0xABCD), 1);
  EXPECT_THAT(capture.debug_lines(), ElementsAre("SetIgnoredRegistry()"));
  reg::Key key;
  ASSERT_EQ(registry_.open_key(reg::HKEY_LOCAL_MACHINE,
                               "SYSTEM\\CurrentControlSet\\Control\\usbflags", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  reg::Value value;
  // The value name carries vendor and product as four lower-case hex digits each: 0x1209 and
  // 0xABCD give "1209abcd".
  ASSERT_EQ(registry_.query_value(key, "IgnoreHWSerNum1209abcd", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value, reg::Value::binary({1}));
}

TEST_F(DeviceRecords, IgnoredSerialNumberAnswersZeroWhenTheValueCannotBeWritten) {
  // usbflags is owned by SYSTEM and closed to writers, so the user's write fails.
  make_key(system_, "SYSTEM\\CurrentControlSet\\Control\\usbflags", true);
  reg::ScopedToken as(user_);
  EXPECT_EQ(ctrl_->SetIgnoredRegistry(0x1209, 0xABCD), 0);
}

}  // namespace
