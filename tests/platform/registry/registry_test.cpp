/*
 * Checks the registry store through its public calls. Data must persist in a file across opens,
 * and a store that cannot be opened must fail every call. Key and value names ignore case but keep
 * the spelling they were first created with. HKEY_CLASSES_ROOT is a view of the machine's
 * Software\Classes key. Further tests cover enumeration order, deletion rules, path validation,
 * read-only handles, volatile keys that last only while the boot id stays the same, the scoped
 * current() registry, and where the default store files live.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/store_location.h"
#include "tests/platform/registry/temp_store.h"
#include "tests/support/scoped_env.h"

namespace reg = platform::registry;
using reg::Key;
using reg::Value;

namespace {

// On failure this records a test failure and returns the untouched Key, so later calls in the test
// fail instead of crashing. disposition is filled only when a pointer is given.
Key create(reg::Registry& registry, const Key& parent, const std::string& path,
           uint32_t options = reg::REG_OPTION_NON_VOLATILE, uint32_t* disposition = nullptr) {
  Key key;
  EXPECT_EQ(registry.create_key(parent, path, options, reg::KEY_ALL_ACCESS, &key, disposition),
            reg::ERROR_SUCCESS)
      << path;
  return key;
}

// Collects subkey names by index until enum_key reports anything other than success.
std::vector<std::string> subkeys(reg::Registry& registry, const Key& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; registry.enum_key(key, i, &name) == reg::ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

// Reopening the same path in a second Registry must see what the first one wrote and closed.
TEST(Registry, CreatesItsFileAndFoldersAndKeepsDataAcrossOpens) {
  TempStore store;
  {
    reg::Registry registry(store.path());
    Key key = create(registry, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\QRT");
    ASSERT_EQ(registry.set_value(key, "Version", Value::sz("1.0")), reg::ERROR_SUCCESS);
  }
  reg::Registry reopened(store.path());
  Key key;
  ASSERT_EQ(reopened.open_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\QRT", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  Value value;
  ASSERT_EQ(reopened.query_value(key, "Version", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value, Value::sz("1.0"));
}

TEST(Registry, AStoreThatCannotOpenFailsEveryCall) {
  TempStore store;
  // Giving a folder where a database file is expected makes both reading and creating calls report
  // ERROR_REGISTRY_IO_FAILED.
  reg::Registry registry(store.folder());  // a folder, not a database
  Key key;
  EXPECT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "X", reg::KEY_READ, &key),
            reg::ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(registry.create_key(reg::HKEY_LOCAL_MACHINE, "X", 0, reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_REGISTRY_IO_FAILED);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  reg::Registry registry(":memory:");
  uint32_t disposition = 0;
  Key created = create(registry, reg::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB",
                       reg::REG_OPTION_NON_VOLATILE, &disposition);
  EXPECT_EQ(disposition, reg::REG_CREATED_NEW_KEY);
  // The path differs only in case and has a trailing backslash. It must open the same key, so the
  // disposition reports an existing key.
  Key again = create(registry, reg::HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\ENUM\\usb\\",
                     reg::REG_OPTION_NON_VOLATILE, &disposition);
  EXPECT_EQ(disposition, reg::REG_OPENED_EXISTING_KEY);

  ASSERT_EQ(registry.set_value(created, "DeviceDesc", Value::sz("first")), reg::ERROR_SUCCESS);
  // Setting "DEVICEDESC" replaces the value named "DeviceDesc" instead of adding a second one. The
  // name keeps its first spelling while the type and data change to the dword 2.
  ASSERT_EQ(registry.set_value(again, "DEVICEDESC", Value::dword(2)), reg::ERROR_SUCCESS);
  std::string name;
  Value value;
  ASSERT_EQ(registry.enum_value(again, 0, &name, &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(name, "DeviceDesc");
  EXPECT_EQ(value, Value::dword(2));
  EXPECT_EQ(registry.enum_value(again, 1, &name, &value), reg::ERROR_NO_MORE_ITEMS);

  Key enum_key;
  ASSERT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "SYSTEM\\CURRENTCONTROLSET\\enum",
                              reg::KEY_READ, &enum_key),
            reg::ERROR_SUCCESS);
  // The subkey is listed as "USB", the spelling from its first creation, even though it was later
  // opened as "usb".
  EXPECT_EQ(subkeys(registry, enum_key), std::vector<std::string>{"USB"});
  std::string path;
  ASSERT_EQ(registry.key_path(again, &path), reg::ERROR_SUCCESS);
  EXPECT_EQ(path, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB");
}

TEST(Registry, ClassesRootIsTheMachinesSoftwareClasses) {
  reg::Registry registry(":memory:");
  Key clsid =
      create(registry, reg::HKEY_CLASSES_ROOT, "CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}");
  ASSERT_EQ(registry.set_value(clsid, "", Value::sz("QRT Base API Component")), reg::ERROR_SUCCESS);
  Key seen;
  // The lowercase path through the machine root reaches the key created under HKEY_CLASSES_ROOT,
  // so both roots share one set of keys.
  ASSERT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE,
                              "software\\classes\\clsid\\{122c1792-eff7-44ca-bd5b-cbd111feacef}",
                              reg::KEY_READ, &seen),
            reg::ERROR_SUCCESS);
  Value value;
  ASSERT_EQ(registry.query_value(seen, "", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), "QRT Base API Component");
  EXPECT_EQ(registry.delete_key(reg::HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Classes\\CLSID\\"
                                "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(registry.delete_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID"),
            reg::ERROR_SUCCESS);
  // Deleting the CLSID key left Classes empty, yet it cannot be deleted because it backs the
  // classes root.
  EXPECT_EQ(registry.delete_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"),
            reg::ERROR_ACCESS_DENIED);  // a root stays
}

TEST(Registry, TypedValuesRoundTrip) {
  TempStore store;
  struct Case {
    const char* name;
    Value value;
  };
  // The cases cover the default (empty) value name, non-ASCII text, empty string and byte data,
  // and a value with a type code outside the named constructors. Each must read back equal after
  // the store is closed and reopened.
  const std::vector<Case> cases = {
      {"", Value::sz("default value")},
      {"Text", Value::sz("über ä")},
      {"Empty", Value::sz("")},
      {"Expand", Value::expand_sz("%SystemRoot%\\x")},
      {"Bytes", Value::binary({0x00, 0x01, 0x00, 0xFF})},
      {"NoBytes", Value::binary({})},
      {"Number", Value::dword(0xDEADBEEF)},
      {"List", Value::multi_sz({"one", "two", "three"})},
      {"Raw", Value{0x1234, {1, 2, 3}}},
  };
  {
    reg::Registry registry(store.path());
    Key key = create(registry, reg::HKEY_CURRENT_USER, "Values");
    for (const Case& c : cases)
      ASSERT_EQ(registry.set_value(key, c.name, c.value), reg::ERROR_SUCCESS) << c.name;
  }
  reg::Registry registry(store.path());
  Key key;
  ASSERT_EQ(registry.open_key(reg::HKEY_CURRENT_USER, "Values", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  for (const Case& c : cases) {
    Value read;
    ASSERT_EQ(registry.query_value(key, c.name, &read), reg::ERROR_SUCCESS) << c.name;
    EXPECT_EQ(read, c.value) << c.name;
  }
  Value read;
  ASSERT_EQ(registry.query_value(key, "Number", &read), reg::ERROR_SUCCESS);
  EXPECT_EQ(read.as_dword(), 0xDEADBEEFu);
  ASSERT_EQ(registry.query_value(key, "List", &read), reg::ERROR_SUCCESS);
  EXPECT_EQ(read.as_multi_sz(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(registry.query_value(key, "Missing", &read), reg::ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EnumeratesSubkeysByNameAndValuesInCreationOrder) {
  reg::Registry registry(":memory:");
  Key key = create(registry, reg::HKEY_LOCAL_MACHINE, "Enum");
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"})
    create(registry, key, name);
  // Subkeys enumerate sorted by name without regard to case, so "Alpha" comes before "beta" and
  // "Delta" before "gamma".
  EXPECT_EQ(subkeys(registry, key), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

  for (const char* name : {"z", "a", "m"})
    ASSERT_EQ(registry.set_value(key, name, Value::dword(1)), reg::ERROR_SUCCESS);
  // "Z" overwrites the existing "z" in place. Values keep their creation order, and the list stays
  // z, a, m.
  ASSERT_EQ(registry.set_value(key, "Z", Value::dword(2)), reg::ERROR_SUCCESS);  // stays first
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; registry.enum_value(key, i, &name, nullptr) == reg::ERROR_SUCCESS; ++i)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));

  // Index 4 is past the four subkeys.
  EXPECT_EQ(registry.enum_key(key, 4, &name), reg::ERROR_NO_MORE_ITEMS);
  // A limit of 4 is too small for "Alpha" and a limit of 5 is enough. The limit therefore counts
  // name characters with no room for a terminator.
  EXPECT_EQ(registry.enum_key(key, 0, &name, 4), reg::ERROR_MORE_DATA);  // "Alpha" is 5
  EXPECT_EQ(registry.enum_key(key, 0, &name, 5), reg::ERROR_SUCCESS);
}

TEST(Registry, DeletesOnlyKeysWithoutSubkeys) {
  reg::Registry registry(":memory:");
  Key parent = create(registry, reg::HKEY_LOCAL_MACHINE, "Parent");
  Key child = create(registry, parent, "Child");
  ASSERT_EQ(registry.set_value(child, "v", Value::dword(1)), reg::ERROR_SUCCESS);

  // Parent still has a subkey, so it cannot be deleted.
  EXPECT_EQ(registry.delete_key(reg::HKEY_LOCAL_MACHINE, "Parent"), reg::ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.delete_key(parent, "child"), reg::ERROR_SUCCESS);
  // The first delete used "child" and removed "Child", so the repeat finds nothing.
  EXPECT_EQ(registry.delete_key(parent, "child"), reg::ERROR_FILE_NOT_FOUND);
  Value value;
  // A handle to a deleted key reports ERROR_KEY_DELETED, not a missing value.
  EXPECT_EQ(registry.query_value(child, "v", &value), reg::ERROR_KEY_DELETED);
  std::string name;
  EXPECT_EQ(registry.enum_key(parent, 0, &name), reg::ERROR_NO_MORE_ITEMS);

  // A key made again under the same name starts empty.
  Key fresh = create(registry, parent, "Child");
  EXPECT_EQ(registry.query_value(fresh, "v", &value), reg::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(registry.delete_key(parent, "Child"), reg::ERROR_SUCCESS);
  EXPECT_EQ(registry.delete_key(reg::HKEY_LOCAL_MACHINE, "Parent"), reg::ERROR_SUCCESS);
}

TEST(Registry, DeletesValues) {
  reg::Registry registry(":memory:");
  Key key = create(registry, reg::HKEY_LOCAL_MACHINE, "K");
  ASSERT_EQ(registry.set_value(key, "v", Value::dword(1)), reg::ERROR_SUCCESS);
  // Value names ignore case when deleting too. The second delete finds nothing.
  EXPECT_EQ(registry.delete_value(key, "V"), reg::ERROR_SUCCESS);
  EXPECT_EQ(registry.delete_value(key, "v"), reg::ERROR_FILE_NOT_FOUND);
}

TEST(Registry, RefusesMalformedPathsAndMissingKeys) {
  reg::Registry registry(":memory:");
  Key key;
  struct Case {
    const char* path;
    reg::LSTATUS expected;
  };
  // A leading backslash or an empty segment between two backslashes is a malformed path. A
  // well-formed path to nothing is just not found.
  const Case cases[] = {
      {"\\Leading", reg::ERROR_BAD_PATHNAME},
      {"a\\\\b", reg::ERROR_BAD_PATHNAME},
      {"Missing\\Key", reg::ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases)
    EXPECT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, c.path, reg::KEY_READ, &key), c.expected)
        << c.path;
  // A key name of 255 characters is accepted and 256 is rejected.
  EXPECT_EQ(registry.create_key(reg::HKEY_LOCAL_MACHINE, std::string(255, 'n'), 0,
                                reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(registry.create_key(reg::HKEY_LOCAL_MACHINE, std::string(256, 'n'), 0,
                                reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_INVALID_PARAMETER);
  // An options value of 0x8 is rejected as an invalid parameter.
  EXPECT_EQ(registry.create_key(reg::HKEY_LOCAL_MACHINE, "x", 0x8, reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_INVALID_PARAMETER);
}

TEST(Registry, AKeyOpenedForReadingCannotWrite) {
  reg::Registry registry(":memory:");
  create(registry, reg::HKEY_LOCAL_MACHINE, "K");
  Key key;
  ASSERT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "K", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  // A handle opened with KEY_READ refuses writes, both of values and of subkeys.
  EXPECT_EQ(registry.set_value(key, "v", Value::dword(1)), reg::ERROR_ACCESS_DENIED);
  Key child;
  EXPECT_EQ(registry.create_key(key, "Child", 0, reg::KEY_ALL_ACCESS, &child),
            reg::ERROR_ACCESS_DENIED);
}

TEST(Registry, VolatileKeysLastOneBoot) {
  TempStore store;
  {
    // The boot id tags volatile keys with the boot they were made in.
    reg::Registry registry(store.path(), {.boot_id = "boot-1"});
    Key kept = create(registry, reg::HKEY_LOCAL_MACHINE, "Kept");
    // Both Volatile and Deeper are created volatile by this one call.
    Key gone = create(registry, kept, "Volatile\\Deeper", reg::REG_OPTION_VOLATILE);
    ASSERT_EQ(registry.set_value(gone, "v", Value::dword(1)), reg::ERROR_SUCCESS);
    Key child;
    // A volatile key may only have volatile children.
    EXPECT_EQ(registry.create_key(gone, "Lasting", reg::REG_OPTION_NON_VOLATILE,
                                  reg::KEY_ALL_ACCESS, &child),
              reg::ERROR_CHILD_MUST_BE_VOLATILE);
  }
  Key key;
  {
    // Reopening with the same boot id still finds the volatile keys.
    reg::Registry same_boot(store.path(), {.boot_id = "boot-1"});
    EXPECT_EQ(
        same_boot.open_key(reg::HKEY_LOCAL_MACHINE, "Kept\\Volatile\\Deeper", reg::KEY_READ, &key),
        reg::ERROR_SUCCESS);
  }
  // A different boot id drops the volatile keys but keeps their non-volatile parent "Kept".
  reg::Registry next_boot(store.path(), {.boot_id = "boot-2"});
  EXPECT_EQ(next_boot.open_key(reg::HKEY_LOCAL_MACHINE, "Kept\\Volatile", reg::KEY_READ, &key),
            reg::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(next_boot.open_key(reg::HKEY_LOCAL_MACHINE, "Kept", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
}

TEST(Registry, CurrentIsTheInstalledOne) {
  reg::Registry registry(":memory:");
  {
    reg::ScopedRegistry scope(registry);
    // ScopedRegistry makes the given registry current() for its lifetime and swaps it back when it
    // ends.
    EXPECT_EQ(&reg::current(), &registry);
  }
  EXPECT_NE(&reg::current(), &registry);
}

}  // namespace

namespace {

TEST(RegistryLocation, MachineFileIsSystemWideAndUserFileFollowsXdgConfigHome) {
  // HOME is fixed so the expected user paths under it are known.
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* xdg_config_home;
    const char* machine_override;
    const char* user_path;
    const char* machine_path;
  };
  // In the first case XDG_CONFIG_HOME is given as nullptr and the user file goes under
  // HOME/.config. An absolute XDG_CONFIG_HOME is used as given, but a relative one falls back to
  // HOME/.config. An empty machine override keeps the default machine path, and a non-empty one
  // replaces it.
  const Case cases[] = {
      {nullptr, nullptr, "/home/someone/.config/qrt/registry.db", "/var/lib/qrt/registry.db"},
      {"/cfg", "", "/cfg/qrt/registry.db", "/var/lib/qrt/registry.db"},
      {"relative", "/srv/machine.db", "/home/someone/.config/qrt/registry.db", "/srv/machine.db"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    ScopedEnv machine("QRT_MACHINE_REGISTRY", c.machine_override);
    reg::StoreLocations locations = reg::default_store_locations();
    EXPECT_EQ(locations.user, c.user_path);
    EXPECT_EQ(locations.machine, c.machine_path);
  }
}

}  // namespace
