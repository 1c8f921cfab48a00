// The machine's and the user's files, the merged classes root, reads that
// never write, and the failures of a damaged or read-only file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/failure_text.h"
#include "platform/registry/registry.h"
#include "platform/registry/sqlite_db.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace reg = platform::registry;
namespace fs = std::filesystem;
using reg::Key;
using reg::Value;

namespace {

// Fixture with a fresh temporary folder per test and helpers that create keys and list subkeys or
// values through a Registry.
class StoreFiles : public testing::Test {
 protected:
  // Machine and user store files in separate subfolders of the temporary folder; nothing is
  // created here, only paths are built.
  reg::StoreLocations locations() const {
    return {(temp_.path() / "machine" / "registry.db").string(),
            (temp_.path() / "user" / "qrt" / "registry.db").string()};
  }

  // Creates or opens the key with full access and puts the path into any failure message. If
  // creation fails, the default Key is returned.
  static Key create(reg::Registry& registry, const Key& parent, const std::string& path) {
    Key key;
    EXPECT_EQ(registry.create_key(parent, path, 0, reg::KEY_ALL_ACCESS, &key), reg::ERROR_SUCCESS)
        << path;
    return key;
  }

  // Sets the unnamed default value, creating the key first.
  static void set_default(reg::Registry& registry, const Key& parent, const std::string& path,
                          const std::string& text) {
    EXPECT_EQ(registry.set_value(create(registry, parent, path), "", Value::sz(text)),
              reg::ERROR_SUCCESS);
  }

  // Collects subkey names by index until enum_key returns anything other than success, so an error
  // ends the list just as ERROR_NO_MORE_ITEMS does.
  static std::vector<std::string> subkeys(reg::Registry& registry, const Key& key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; registry.enum_key(key, i, &name) == reg::ERROR_SUCCESS; ++i)
      names.push_back(name);
    return names;
  }

  // Renders each value as name=text in enumeration order; the default value has an empty name and
  // shows as =text.
  static std::vector<std::string> value_texts(reg::Registry& registry, const Key& key) {
    std::vector<std::string> texts;
    std::string name;
    Value value;
    for (uint32_t i = 0; registry.enum_value(key, i, &name, &value) == reg::ERROR_SUCCESS; ++i)
      texts.push_back(name + "=" + value.as_string());
    return texts;
  }

  testing_support::TempFolder temp_;
};

// The machine side has {A} with three values and {C}; the user side has {a} with two values and
// {B}. Through HKEY_CLASSES_ROOT the CLSID subkeys are the union, with {A} and {a} counted as one
// name. A value both sides hold under names differing only in case shows the user's name and data,
// and ThreadingModel, present only on the machine side, shows through.
TEST_F(StoreFiles, ClassesRootIsTheUsersClassesOverTheMachines) {
  reg::Registry registry(locations());
  Key machine_a = create(registry, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{A}");
  for (auto [name, text] :
       {std::pair{"", "machine A"}, {"ThreadingModel", "Both"}, {"Shared", "machine"}})
    ASSERT_EQ(registry.set_value(machine_a, name, Value::sz(text)), reg::ERROR_SUCCESS);
  set_default(registry, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{C}", "machine C");
  // The user's spelling of a name both sides have is the one shown.
  Key user_a = create(registry, reg::HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{a}");
  for (auto [name, text] : {std::pair{"", "user A"}, {"SHARED", "user"}})
    ASSERT_EQ(registry.set_value(user_a, name, Value::sz(text)), reg::ERROR_SUCCESS);
  set_default(registry, reg::HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{B}", "user B");

  Key clsid;
  ASSERT_EQ(registry.open_key(reg::HKEY_CLASSES_ROOT, "CLSID", reg::KEY_READ, &clsid),
            reg::ERROR_SUCCESS);
  // The expected order a, B, C ignores case.
  EXPECT_EQ(subkeys(registry, clsid), (std::vector<std::string>{"{a}", "{B}", "{C}"}));
  Key merged;
  ASSERT_EQ(registry.open_key(clsid, "{A}", reg::KEY_READ, &merged), reg::ERROR_SUCCESS);
  EXPECT_EQ(value_texts(registry, merged),
            (std::vector<std::string>{"=user A", "SHARED=user", "ThreadingModel=Both"}));
  Value value;
  ASSERT_EQ(registry.query_value(merged, "ThreadingModel", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), "Both");
  ASSERT_EQ(registry.open_key(reg::HKEY_CLASSES_ROOT, "CLSID\\{C}", reg::KEY_READ, &merged),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(registry.query_value(merged, "", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), "machine C");

  // Each root stays in its own file.
  reg::Registry machine_only(locations().machine);
  Key key;
  EXPECT_EQ(machine_only.open_key(reg::HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{B}",
                                  reg::KEY_READ, &key),
            reg::ERROR_FILE_NOT_FOUND);
  reg::Registry user_only(locations().user);
  EXPECT_EQ(user_only.open_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{C}",
                               reg::KEY_READ, &key),
            reg::ERROR_FILE_NOT_FOUND);
}

// Creating through HKEY_CLASSES_ROOT lands on the side that already holds the parent:
// InprocServer32 under {U} is found in the user's classes, and under {M} in the machine's.
TEST_F(StoreFiles, ChangesThroughClassesRootGoWhereMoreOfThePathIs) {
  reg::Registry registry(locations());
  set_default(registry, reg::HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{U}", "user");
  set_default(registry, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{M}", "machine");
  create(registry, reg::HKEY_CLASSES_ROOT, "CLSID\\{U}\\InprocServer32");
  create(registry, reg::HKEY_CLASSES_ROOT, "CLSID\\{M}\\InprocServer32");
  Key key;
  EXPECT_EQ(registry.open_key(reg::HKEY_CURRENT_USER,
                              "Software\\Classes\\CLSID\\{U}\\InprocServer32", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Classes\\CLSID\\{M}\\InprocServer32", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  // Neither side has it: the side this process registers in.
  create(registry, reg::HKEY_CLASSES_ROOT, "New");
  // registration_root names the predefined root this process registers in, so the check holds
  // whichever side that is.
  const Key registered = reg::predefined_key(reg::registration_root());
  EXPECT_EQ(registry.open_key(registered, "Software\\Classes\\New", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
}

// Failed lookups, empty enumerations and deleting a missing key leave the temporary folder empty.
// After one write, a second Registry that opens, enumerates and queries leaves the machine file's
// bytes, modification time and folder entries unchanged. It also never creates the user folder.
TEST_F(StoreFiles, ReadsMakeNoFileAndLeaveAFileUntouched) {
  {
    reg::Registry registry(locations());
    Key key;
    std::string name;
    Value value;
    EXPECT_EQ(registry.open_key(reg::HKEY_CLASSES_ROOT, "CLSID\\{X}", reg::KEY_READ, &key),
              reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.enum_key(reg::HKEY_LOCAL_MACHINE, 0, &name), reg::ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(registry.enum_value(reg::HKEY_CURRENT_USER, 0, &name, &value),
              reg::ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(registry.delete_key(reg::HKEY_CURRENT_USER, "Missing"), reg::ERROR_FILE_NOT_FOUND);
  }
  // Not even the machine or user subfolders may have been made.
  EXPECT_TRUE(fs::is_empty(temp_.path()));

  {
    reg::Registry registry(locations());
    // Creates {A} and its Server child in the machine file only, so the later enum_key on {A}
    // finds an entry while {A} has no default value.
    set_default(registry, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{A}\\Server", "x");
  }
  const std::string path = locations().machine;
  // Joins the file's bytes with its modification time to the nanosecond, so even a rewrite with
  // identical content shows as a change.
  auto snapshot = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    std::ifstream file(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    return bytes + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
  };
  const std::string before = snapshot();
  // Counting the folder's entries catches any extra file created beside the store.
  const auto entries_before =
      std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator());
  {
    reg::Registry registry(locations());
    Key key;
    ASSERT_EQ(registry.open_key(reg::HKEY_CLASSES_ROOT, "CLSID\\{A}", reg::KEY_READ, &key),
              reg::ERROR_SUCCESS);
    std::string name;
    ASSERT_EQ(registry.enum_key(key, 0, &name), reg::ERROR_SUCCESS);
    Value value;
    // The missing default value makes this read fail, and a failing read must not touch the file
    // either.
    EXPECT_EQ(registry.query_value(key, "", &value), reg::ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()),
      entries_before);
  // The user side was never written, so its folder must still be absent.
  EXPECT_FALSE(fs::exists(fs::path(locations().user).parent_path()));
}

// Expects mode 0644 for the machine file in a 0755 folder, and 0600 for the user file in a 0700
// folder.
TEST_F(StoreFiles, MachineFileIsReadableByEveryoneAndUserFileByItsOwnerOnly) {
  reg::Registry registry(locations());
  create(registry, reg::HKEY_LOCAL_MACHINE, "M");
  create(registry, reg::HKEY_CURRENT_USER, "U");
  auto mode = [](const std::string& path) { return fs::status(path).permissions(); };
  using P = fs::perms;
  EXPECT_EQ(mode(locations().machine),
            P::owner_read | P::owner_write | P::group_read | P::others_read);
  EXPECT_EQ(mode(fs::path(locations().machine).parent_path()),
            P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec);
  EXPECT_EQ(mode(locations().user), P::owner_read | P::owner_write);
  EXPECT_EQ(mode(fs::path(locations().user).parent_path()), P::owner_all);
}

// Each failure has its own code. A file of 4096 'x' bytes gives ERROR_REGISTRY_CORRUPT for reads
// and writes and is named by failed_store. A file the process cannot write gives
// ERROR_WRITE_PROTECT for changes while reads succeed, and a doubled separator gives
// ERROR_BAD_PATHNAME.
TEST_F(StoreFiles, DamagedAndReadOnlyFilesAndBadNamesEachSayWhatHappened) {
  const std::string damaged = (temp_.path() / "damaged.db").string();
  temp_.write("damaged.db", std::string(4096, 'x'));
  reg::Registry broken(damaged);
  Key key;
  EXPECT_EQ(broken.open_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE", reg::KEY_READ, &key),
            reg::ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(broken.create_key(reg::HKEY_LOCAL_MACHINE, "X", 0, reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(broken.failed_store(), damaged);

  // Written by its owner, then read and refused a change by someone who may not write it.
  const std::string read_only = (temp_.path() / "shared" / "registry.db").string();
  {
    reg::Registry owner(read_only);
    create(owner, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept");
  }
  // Opens the temporary folder to others, then makes the file 0444 and its folder 0555. Another
  // user can then reach and read the store but can neither change it nor create files beside it.
  fs::permissions(temp_.path(), fs::perms(0755));
  fs::permissions(read_only, fs::perms(0444));
  fs::permissions(fs::path(read_only).parent_path(), fs::perms(0555));
  // The lambda's return values 1 to 4 mark which check failed and 0 that all passed; the status is
  // compared only after the folder is made writable again.
  int status = testing_support::run_unprivileged([&] {
    reg::Registry reader(read_only);
    Key kept;
    if (reader.open_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", reg::KEY_READ, &kept) !=
        reg::ERROR_SUCCESS)
      return 1;
    if (reader.delete_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept") != reg::ERROR_WRITE_PROTECT)
      return 2;
    Key added;
    if (reader.create_key(reg::HKEY_LOCAL_MACHINE, "New", 0, reg::KEY_ALL_ACCESS, &added) !=
        reg::ERROR_WRITE_PROTECT)
      return 3;
    return reader.failed_store() == read_only ? 0 : 4;
  });
  // Makes the folder writable again before the status check, so the 0555 mode does not stay on the
  // temporary folder.
  fs::permissions(fs::path(read_only).parent_path(), fs::perms(0755));
  EXPECT_EQ(status, 0);

  reg::Registry registry(":memory:");
  // The escaped literal is a\\b, two separators in a row, which is refused as a malformed path.
  EXPECT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "a\\\\b", reg::KEY_READ, &key),
            reg::ERROR_BAD_PATHNAME);

  // Messages are checked only for a keyword and, for the damaged file, for the file's path; the
  // bad-path text is given an empty store name.
  const std::string texts[] = {reg::failure_text(reg::ERROR_REGISTRY_CORRUPT, damaged),
                               reg::failure_text(reg::ERROR_WRITE_PROTECT, read_only),
                               reg::failure_text(reg::ERROR_BAD_PATHNAME, "")};
  EXPECT_NE(texts[0].find("damaged"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(damaged), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("read-only"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("malformed"), std::string::npos) << texts[2];
}

// The home folder is often a link; only a link at the file's own name is
// refused, whether it leads to a store or nowhere.
TEST_F(StoreFiles, LinksAreRefusedAtTheFilesNameOnly) {
  // home is a directory link to real; the store is written through it and read back, so links
  // above the file's own name are followed.
  fs::create_directories(temp_.path() / "real");
  fs::create_directory_symlink(temp_.path() / "real", temp_.path() / "home");
  const std::string linked = (temp_.path() / "home" / "qrt" / "registry.db").string();
  {
    reg::Registry registry(linked);
    set_default(registry, reg::HKEY_CURRENT_USER, "Software\\Kept", "yes");
  }
  reg::Registry again(linked);
  Key key;
  ASSERT_EQ(again.open_key(reg::HKEY_CURRENT_USER, "Software\\Kept", reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  Value value;
  ASSERT_EQ(again.query_value(key, "", &value), reg::ERROR_SUCCESS);
  EXPECT_EQ(value.as_string(), "yes");

  // A link at the file's own name, whether to the real store or to nothing, gives
  // ERROR_REGISTRY_IO_FAILED for reads and writes and is named by failed_store. Afterwards the
  // store's size is unchanged and the dangling link's target has not been created.
  const fs::path store = temp_.path() / "real" / "qrt" / "registry.db";
  const auto size = fs::file_size(store);
  fs::create_symlink(store, temp_.path() / "to_store.db");
  fs::create_symlink(temp_.path() / "nowhere.db", temp_.path() / "dangling.db");
  for (const char* name : {"to_store.db", "dangling.db"}) {
    SCOPED_TRACE(name);
    const std::string path = (temp_.path() / name).string();
    reg::Registry registry(path);
    EXPECT_EQ(registry.open_key(reg::HKEY_CURRENT_USER, "Software", reg::KEY_READ, &key),
              reg::ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(registry.create_key(reg::HKEY_CURRENT_USER, "New", 0, reg::KEY_ALL_ACCESS, &key),
              reg::ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(registry.failed_store(), path);
  }
  EXPECT_EQ(fs::file_size(store), size);
  EXPECT_FALSE(fs::exists(temp_.path() / "nowhere.db"));
}

// A SQLite file holding only a notes table counts as corrupt for both reading and writing and
// keeps exactly that table; failure_text says it is not a registry database.
TEST_F(StoreFiles, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
  const std::string foreign = (temp_.path() / "notes.db").string();
  // Lists table names straight from sqlite_master through a read-only Database, so the check does
  // not go through the registry.
  auto tables = [&] {
    reg::sql::Database db(foreign, reg::sql::Database::Access::kRead, 1000);
    reg::sql::Statement select(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    std::vector<std::string> names;
    while (select.step())
      names.push_back(select.column_text(0));
    return names;
  };
  {
    reg::sql::Database db(foreign, reg::sql::Database::Access::kWrite, 1000);
    db.exec("CREATE TABLE notes(text TEXT)");
  }
  reg::Registry registry(foreign);
  Key key;
  EXPECT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE", reg::KEY_READ, &key),
            reg::ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(registry.create_key(reg::HKEY_LOCAL_MACHINE, "X", 0, reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(tables(), std::vector<std::string>{"notes"});
  EXPECT_NE(reg::failure_text(reg::ERROR_REGISTRY_CORRUPT, foreign).find("not a registry database"),
            std::string::npos);

  // An empty file is an empty database: the store starts in it.
  temp_.write("empty.db", "");
  reg::Registry empty((temp_.path() / "empty.db").string());
  EXPECT_EQ(empty.create_key(reg::HKEY_LOCAL_MACHINE, "X", 0, reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_SUCCESS);
}

}  // namespace
