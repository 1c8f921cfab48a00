#pragma once
// One registry file: the keys of the roots it serves, in an SQLite database.
//
// The file is opened only when first needed: for reading without writing
// (a missing file then reads as empty roots and is not created), and for
// writing on the first change, which creates the file and its folder with
// the store's permissions, converts the journal to a rollback journal and
// drops volatile keys of earlier boots. Volatile keys of earlier boots are
// invisible to reads before that.
//
// Methods throw sql::SqlError or StoreError; the Registry turns them into
// result codes. The caller serialises calls.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/registry/security.h"
#include "platform/registry/sqlite_db.h"

namespace platform::registry {

// The predefined keys a store can hold.
enum class RootSlot { kMachine, kMachineClasses, kUser, kUserClasses };

// A key of one store: a predefined root, checked against the root's access
// list on each use, or an opened key with the rights granted when it opened.
struct StoreKey {
  bool predefined = false;
  RootSlot slot = RootSlot::kMachine;
  int64_t id = 0;
  uint32_t granted = 0;
};

struct StoreError {
  LSTATUS status;
};

struct StoreSettings {
  std::string path;     // ":memory:" for a private store
  bool machine = true;  // creates HKEY_LOCAL_MACHINE\SOFTWARE\Classes when written
  bool user = true;     // creates HKEY_CURRENT_USER\Software\Classes when written
  bool shared = false;  // everyone may read it (0755 folder, 0644 file); else owner only
  std::string boot_id;
  int busy_timeout_ms = 10'000;
};

class KeyStore {
 public:
  explicit KeyStore(StoreSettings settings);
  ~KeyStore();
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;

  const std::string& path() const { return settings_.path; }

  // Opens the file for writing (creating it) and starts a write transaction
  // that the calls below join until end_batch().
  void begin_batch();
  void end_batch(bool commit);

  // `names` are the levels below `parent`, already checked.
  LSTATUS open_key(const StoreKey& parent, const std::vector<std::string_view>& names,
                   uint32_t access, int64_t* id);
  LSTATUS create_key(const StoreKey& parent, const std::vector<std::string_view>& names,
                     uint32_t options, uint32_t access, int64_t* id, uint32_t* disposition);
  // How many of `names` exist below `parent`, from the first.
  std::size_t existing_depth(const StoreKey& parent, const std::vector<std::string_view>& names);
  LSTATUS delete_key(const StoreKey& parent, const std::vector<std::string_view>& names);

  LSTATUS enum_key(const StoreKey& key, uint32_t index, std::string* name);
  LSTATUS subkey_names(const StoreKey& key, std::vector<std::string>* names);

  LSTATUS set_value(const StoreKey& key, std::string_view name, const Value& value);
  LSTATUS query_value(const StoreKey& key, std::string_view name, Value* out);
  LSTATUS enum_value(const StoreKey& key, uint32_t index, std::string* name, Value* value);
  LSTATUS values(const StoreKey& key, std::vector<std::pair<std::string, Value>>* out);
  LSTATUS delete_value(const StoreKey& key, std::string_view name);

  LSTATUS get_security(const StoreKey& key, KeySecurity* out);
  LSTATUS set_owner(const StoreKey& key, std::string_view owner);
  LSTATUS set_dacl(const StoreKey& key, const std::optional<Acl>& dacl);
  LSTATUS key_path(const StoreKey& key, std::string* out);

 private:
  struct KeyRow {
    int64_t id = 0;
    int64_t parent = 0;  // 0 for a root
    std::string name;
    bool is_volatile = false;
    KeySecurity security;
  };
  enum class Mode { kClosed, kRead, kWrite };

  // False when there is no file to read (nothing is created).
  bool open_for_reading();
  void open_for_writing();
  void create_file();
  void check_schema_version();
  // False for an empty database; refuses one with tables that are not ours.
  bool has_tables();
  void find_roots();
  void create_roots();

  LSTATUS find_before_writing(const StoreKey& parent, const std::vector<std::string_view>& names);
  LSTATUS resolve(const StoreKey& key, uint32_t needed, KeyRow* row);
  LSTATUS find(const StoreKey& parent, const std::vector<std::string_view>& names, int64_t* id);
  std::optional<KeyRow> load(int64_t id);
  std::optional<int64_t> child(int64_t parent, std::string_view name);
  int64_t insert_key(std::optional<int64_t> parent, std::string_view name, bool is_volatile,
                     std::string_view owner, const std::optional<Acl>& dacl);
  int64_t ensure_root(std::string_view name);
  int64_t ensure_child(int64_t parent, std::string_view name);
  bool is_root(int64_t id) const;

  StoreSettings settings_;
  Mode mode_ = Mode::kClosed;
  std::unique_ptr<sql::Database> db_;
  std::unique_ptr<sql::Transaction> batch_;
  std::array<int64_t, 4> roots_{};  // by RootSlot; 0 when the file lacks it
};

}  // namespace platform::registry
