// Self-registration under HKEY_CLASSES_ROOT\CLSID.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "component/frame/registration.h"
#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "tests/osprey/component_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace {

namespace frame = osprey::frame;
namespace reg = platform::registry;
namespace trace = platform::trace;

// The class key in text form, as DllRegisterServer must write it under HKEY_CLASSES_ROOT.
constexpr char kClassKey[] = "CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}";

// Linked into this program, the component's own file is the test binary.
std::string own_file() {
  // realpath resolves the /proc/self/exe link to the running binary's absolute path; its malloc'd
  // result is released by std::free through the unique_ptr.
  std::unique_ptr<char, decltype(&std::free)> path(realpath("/proc/self/exe", nullptr), &std::free);
  // On failure the empty string is returned, which will not match any registered path, so the test
  // fails rather than passing by chance.
  return path ? path.get() : "";
}

class Registration : public ::testing::Test {
 protected:
  // The key's default value, its value count, or nullopt when it is missing.
  struct KeyContents {
    std::string default_text;
    int values = 0;
  };
  // Opens the key read-only; the default value, when present, must be REG_SZ. Values are counted
  // by enumerating from index 0 until a call fails: a key holding only its default value succeeds
  // at 0 and fails at 1, so values is 1.
  std::optional<KeyContents> contents(const std::string& subkey) {
    reg::Key key;
    if (registry_.open_key(reg::HKEY_CLASSES_ROOT, subkey, reg::KEY_READ, &key) !=
        reg::ERROR_SUCCESS)
      return std::nullopt;
    KeyContents result;
    reg::Value value;
    if (registry_.query_value(key, "", &value) == reg::ERROR_SUCCESS) {
      EXPECT_EQ(value.type, reg::REG_SZ);
      result.default_text = value.as_string();
    }
    std::string name;
    while (registry_.enum_value(key, result.values, &name, &value) == reg::ERROR_SUCCESS)
      ++result.values;
    return result;
  }

  // Declared before scope_, so the registry is built before the scope that uses it and destroyed
  // after it.
  reg::Registry registry_{":memory:"};
  // Makes the free DllRegisterServer and DllUnregisterServer calls write to registry_, which
  // contents() reads back.
  reg::ScopedRegistry scope_{registry_};
};

TEST_F(Registration, WritesTheClassKeyAndTheLibraryPathOnly) {
  trace::Capture capture;
  EXPECT_EQ(DllRegisterServer(), S_OK);
  // The exact trace list, so DllRegisterServer must not emit more lines than these.
  EXPECT_EQ(capture.debug_lines(),
            (std::vector<std::string>{"Entry DllRegistrServer", "Entry RegistrServer"}));

  auto class_key = contents(kClassKey);
  ASSERT_TRUE(class_key);
  EXPECT_EQ(class_key->default_text, "QRT Base API Component");
  // One value, the default one: nothing else is written on the class key.
  EXPECT_EQ(class_key->values, 1);
  auto server_key = contents(std::string(kClassKey) + "\\InprocServer32");
  ASSERT_TRUE(server_key);
  EXPECT_EQ(server_key->default_text, own_file());
  EXPECT_EQ(server_key->values, 1);

  reg::Key key;
  ASSERT_EQ(registry_.open_key(reg::HKEY_CLASSES_ROOT, kClassKey, reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  std::string name;
  // Enumeration at index 1 fails, so InprocServer32 is the only subkey of the class key.
  EXPECT_EQ(registry_.enum_key(key, 1, &name), reg::ERROR_NO_MORE_ITEMS);

  // Registering again changes nothing.
  EXPECT_EQ(DllRegisterServer(), S_OK);
  // A second registration overwrites the same value instead of adding another.
  EXPECT_EQ(contents(kClassKey)->values, 1);
}

TEST_F(Registration, UnregisterDeletesTheWholeTreeAndAMissingKeyIsFine) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Whatever else was put under the class key goes too.
  reg::Key deep;
  // Keys nested two levels below InprocServer32, plus a sibling, test that the deletion goes
  // through the whole tree and not just the keys registration wrote.
  ASSERT_EQ(registry_.create_key(reg::HKEY_CLASSES_ROOT,
                                 std::string(kClassKey) + "\\InprocServer32\\a\\b",
                                 reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &deep),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(registry_.create_key(reg::HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\ProgID",
                                 reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &deep),
            reg::ERROR_SUCCESS);

  trace::Capture capture;
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{"Entry DllUnregistrServer"});
  EXPECT_FALSE(contents(kClassKey));
  // Only the class key goes; its parent CLSID stays.
  EXPECT_TRUE(contents("CLSID"));

  // With the key already gone, unregistering again still answers S_OK.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(RegistrationFailure, ReportsAStoreThatCannotBeWritten) {
  // The parent folder does not exist, so the store can never be created or written.
  reg::Registry broken("/proc/osprey-no-such-folder/registry.db");
  reg::ScopedRegistry scope(broken);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  // Nothing there to remove.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

class RegistrationFiles : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return (temp_.path() / name).string(); }

  // Opens the class path under the root's own predefined key, not under HKEY_CLASSES_ROOT, so it
  // sees only that root's store.
  static bool class_key_exists(reg::Registry& registry, reg::Root root) {
    reg::Key key;
    return registry.open_key(reg::predefined_key(root), frame::registered_class_path(),
                             reg::KEY_READ, &key) == reg::ERROR_SUCCESS;
  }

  testing_support::TempFolder temp_;
};

TEST_F(RegistrationFiles, RegistersInTheRootItIsGivenAndLeavesTheOtherFileAlone) {
  const reg::StoreLocations locations{file("machine.db"), file("user.db")};
  // Each root is tried in turn; only the file that belongs to the given root may be created.
  for (reg::Root root : {reg::Root::kLocalMachine, reg::Root::kCurrentUser}) {
    SCOPED_TRACE(std::string(reg::root_name(root)));
    // Both files are removed first so the existence checks below see only what this round's
    // registration wrote.
    std::filesystem::remove(locations.machine);
    std::filesystem::remove(locations.user);
    reg::Registry registry(locations);
    ASSERT_EQ(frame::register_class(registry, "/opt/osprey/libosprey.so", root), S_OK);
    const bool machine = root == reg::Root::kLocalMachine;
    EXPECT_EQ(std::filesystem::exists(locations.machine), machine);
    EXPECT_EQ(std::filesystem::exists(locations.user), !machine);
    reg::Key server;
    // HKEY_CLASSES_ROOT finds the key whichever of the two roots it was written to.
    ASSERT_EQ(registry.open_key(reg::HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32",
                                reg::KEY_READ, &server),
              reg::ERROR_SUCCESS);
    reg::Value path;
    ASSERT_EQ(registry.query_value(server, "", &path), reg::ERROR_SUCCESS);
    EXPECT_EQ(path.as_string(), "/opt/osprey/libosprey.so");

    EXPECT_EQ(frame::unregister_class(registry, root), S_OK);
    EXPECT_FALSE(class_key_exists(registry, root));
  }
}

TEST_F(RegistrationFiles, UnregisterFailsWhenTheKeyIsThereAndCannotBeDeleted) {
  const reg::Root root = reg::Root::kLocalMachine;
  // A damaged file: the key may be there, so nothing may be reported removed.
  temp_.write("damaged.db", std::string(4096, 'x'));
  reg::Registry damaged(file("damaged.db"));
  EXPECT_EQ(frame::unregister_class(damaged, root), SELFREG_E_CLASS);

  // A file this process may not write: refused, and the key stays.
  const std::string read_only = file("store/registry.db");
  {
    reg::Registry owner(read_only);
    ASSERT_EQ(frame::register_class(owner, "/opt/osprey/libosprey.so", root), S_OK);
  }
  // The temporary folder stays traversable while the file is read-only and its folder cannot be
  // written, so the store can be opened but not changed.
  std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(read_only, std::filesystem::perms(0444));
  std::filesystem::permissions(file("store"), std::filesystem::perms(0555));
  // The child runs without privileges, because a privileged process is not stopped by permission
  // bits. It returns 0 when the unregister is refused and the key is still readable, 1 when the
  // call did not fail, and 2 when the key is gone.
  int status = testing_support::run_unprivileged([&] {
    reg::Registry reader(read_only);
    if (frame::unregister_class(reader, root) != SELFREG_E_CLASS)
      return 1;
    return class_key_exists(reader, root) ? 0 : 2;
  });
  // Write access is given back so the temporary folder can be removed afterwards.
  std::filesystem::permissions(file("store"), std::filesystem::perms(0755));
  EXPECT_EQ(status, 0);

  // Nothing registered and no file at all: success, and still no file.
  reg::Registry empty(file("none/registry.db"));
  EXPECT_EQ(frame::unregister_class(empty, root), S_OK);
  // With nothing to remove, the call creates neither the store file nor its folder.
  EXPECT_FALSE(std::filesystem::exists(file("none")));
}

// Two processes registering and unregistering at once, each call a whole
// transaction: every call succeeds and the file stays whole, with the class
// either absent or complete.
TEST_F(RegistrationFiles, ConcurrentRegisterAndUnregisterKeepTheFileWholeAndTheClassComplete) {
  constexpr int kRounds = 100;
  const std::string path = file("registry.db");
  const std::string library = "/opt/osprey/libosprey.so";
  // Forks a child that runs kRounds pairs of calls. With end_registered true each pair is
  // unregister then register, so that child ends with the class present; with false, register then
  // unregister, ending with it absent.
  auto start = [&](bool end_registered) {
    pid_t pid = fork();
    if (pid == 0) {
      // The Registry is opened inside the child, after the fork, so the two processes do not share
      // one open store.
      reg::Registry registry(path);
      for (int round = 0; round < kRounds; ++round) {
        HRESULT first = end_registered
                            ? frame::unregister_class(registry, reg::Root::kLocalMachine)
                            : frame::register_class(registry, library, reg::Root::kLocalMachine);
        HRESULT second = end_registered
                             ? frame::register_class(registry, library, reg::Root::kLocalMachine)
                             : frame::unregister_class(registry, reg::Root::kLocalMachine);
        // _exit ends the child with no atexit handlers or static destructors, so only the parent
        // reports test results.
        if (first != S_OK || second != S_OK)
          _exit(1);
      }
      _exit(0);
    }
    return pid;
  };
  // Both children are started before either is waited for, so their calls overlap.
  pid_t children[] = {start(true), start(false)};
  for (pid_t child : children) {
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  sqlite3* db = nullptr;
  // Opened read-only and checked by SQLite's integrity_check, which returns one row reading "ok"
  // when the file is whole.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);

  reg::Registry registry(path);
  reg::Key class_key;
  if (registry.open_key(reg::HKEY_LOCAL_MACHINE, frame::registered_class_path(), reg::KEY_READ,
                        &class_key) != reg::ERROR_SUCCESS)
    return;  // the last call was an unregister
  reg::Value value;
  ASSERT_EQ(registry.query_value(class_key, "", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), "QRT Base API Component");
  std::string name;
  // The class key has exactly one subkey, InprocServer32, so a registration was never left half
  // written.
  ASSERT_EQ(registry.enum_key(class_key, 0, &name), reg::ERROR_SUCCESS);
  EXPECT_EQ(name, "InprocServer32");
  EXPECT_EQ(registry.enum_key(class_key, 1, &name), reg::ERROR_NO_MORE_ITEMS);
  reg::Key server;
  ASSERT_EQ(registry.open_key(class_key, "InprocServer32", reg::KEY_READ, &server),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(registry.query_value(server, "", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), library);
}

}  // namespace
