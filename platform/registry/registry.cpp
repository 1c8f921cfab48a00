#include "platform/registry/registry.h"

#include <sqlite3.h>

#include <array>
#include <new>
#include <vector>

#include "platform/registry/process_token.h"
#include "platform/registry/sqlite_db.h"
#include "platform/registry/store_location.h"

namespace platform::registry {
namespace {

using sql::Statement;
using sql::Transaction;

constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;
constexpr int64_t kSchemaVersion = 1;

// parent is NULL for a root. A volatile key keeps the boot id it was made in.
// dacl holds acl_to_text(), NULL for no access list.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  boot TEXT,
  owner TEXT NOT NULL,
  dacl TEXT,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, name));
)";

// Splits "a\b\c" into its names. A trailing backslash is allowed, a leading
// one or an empty name is not.
LSTATUS split_subkey(std::string_view subkey, std::vector<std::string_view>* names) {
  names->clear();
  if (!subkey.empty() && subkey.front() == '\\')
    return ERROR_BAD_PATHNAME;
  while (!subkey.empty() && subkey.back() == '\\')
    subkey.remove_suffix(1);
  while (!subkey.empty()) {
    std::size_t slash = subkey.find('\\');
    std::string_view name = subkey.substr(0, slash);
    if (name.empty())
      return ERROR_BAD_PATHNAME;
    if (name.size() > kMaxKeyNameChars)
      return ERROR_INVALID_PARAMETER;
    names->push_back(name);
    subkey = slash == std::string_view::npos ? std::string_view() : subkey.substr(slash + 1);
  }
  return ERROR_SUCCESS;
}

std::optional<std::string> dacl_text(const std::optional<Acl>& dacl) {
  return dacl ? std::optional<std::string>(acl_to_text(*dacl)) : std::nullopt;
}

template <typename StoreType, typename Operation>
LSTATUS guarded(std::mutex& mutex, StoreType* store, Operation operation) {
  std::lock_guard lock(mutex);
  if (store == nullptr)
    return ERROR_REGISTRY_IO_FAILED;
  try {
    return operation(*store);
  } catch (const sql::SqlError& error) {
    return error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED ? ERROR_BUSY
                                                                    : ERROR_REGISTRY_IO_FAILED;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace

class Registry::Store {
 public:
  struct KeyRow {
    int64_t id = 0;
    int64_t parent = 0;  // 0 for a root
    std::string name;
    bool is_volatile = false;
    KeySecurity security;
  };

  Store(const std::string& path, const RegistryOptions& options)
      : db_(path, options.busy_timeout_ms),
        boot_id_(options.boot_id.empty() ? read_boot_id() : options.boot_id) {
    try {
      db_.exec("PRAGMA journal_mode=WAL");
    } catch (const sql::SqlError&) {
      // Without shared memory (some network file systems) the rollback
      // journal stays; it keeps the file whole as well, with less overlap.
    }
    db_.exec("PRAGMA synchronous=FULL");
    db_.exec("PRAGMA foreign_keys=ON");
    Transaction transaction(db_, Transaction::Kind::kWrite);
    if (stored_schema_version() > kSchemaVersion)
      throw sql::SqlError{SQLITE_CANTOPEN};  // written by a newer program
    db_.exec(kSchema);
    db_.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    int64_t machine = ensure_root(root_name(Root::kLocalMachine));
    int64_t software = ensure_child(machine, "SOFTWARE");
    roots_[static_cast<int>(Root::kClassesRoot)] = ensure_child(software, "Classes");
    roots_[static_cast<int>(Root::kCurrentUser)] = ensure_root(root_name(Root::kCurrentUser));
    roots_[static_cast<int>(Root::kLocalMachine)] = machine;
    Statement(db_, "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?").bind(boot_id_).run();
    transaction.commit();
  }

  LSTATUS open_key(const Key& parent, std::string_view subkey, uint32_t access, Key* out) {
    std::vector<std::string_view> names;
    if (LSTATUS status = split_subkey(subkey, &names))
      return status;
    Transaction transaction(db_, Transaction::Kind::kRead);
    int64_t id = 0;
    if (LSTATUS status = find(parent, names, &id))
      return status;
    std::optional<KeyRow> target = load(id);
    if (!access_granted(target->security, current_token(), access))
      return ERROR_ACCESS_DENIED;
    *out = Key(id, parent.root_, map_generic_rights(access));
    return ERROR_SUCCESS;
  }

  LSTATUS create_key(const Key& parent, std::string_view subkey, uint32_t options, uint32_t access,
                     Key* out, uint32_t* disposition) {
    if ((options & ~REG_OPTION_VOLATILE) != 0)
      return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> names;
    if (LSTATUS status = split_subkey(subkey, &names))
      return status;
    const ProcessToken& token = current_token();
    Transaction transaction(db_, Transaction::Kind::kWrite);
    KeyRow row;
    if (LSTATUS status = resolve(parent, 0, &row))
      return status;
    int64_t id = row.id;
    std::size_t existing = 0;
    for (; existing < names.size(); ++existing) {
      std::optional<int64_t> child_id = child(id, names[existing]);
      if (!child_id)
        break;
      id = *child_id;
    }
    KeyRow deepest = *load(id);
    if (existing == names.size()) {
      if (!access_granted(deepest.security, token, access))
        return ERROR_ACCESS_DENIED;
      *out = Key(id, parent.root_, map_generic_rights(access));
      if (disposition != nullptr)
        *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    bool may_create = existing == 0 && !parent.predefined_
                          ? (parent.granted_ & KEY_CREATE_SUB_KEY) != 0
                          : access_granted(deepest.security, token, KEY_CREATE_SUB_KEY);
    if (!may_create)
      return ERROR_ACCESS_DENIED;
    bool is_volatile = (options & REG_OPTION_VOLATILE) != 0;
    if (deepest.is_volatile && !is_volatile)
      return ERROR_CHILD_MUST_BE_VOLATILE;
    for (; existing < names.size(); ++existing)
      id = insert_key(id, names[existing], is_volatile, token.user(), deepest.security.dacl);
    transaction.commit();
    *out = Key(id, parent.root_, map_generic_rights(access));
    if (disposition != nullptr)
      *disposition = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  }

  LSTATUS delete_key(const Key& parent, std::string_view subkey) {
    std::vector<std::string_view> names;
    if (LSTATUS status = split_subkey(subkey, &names))
      return status;
    Transaction transaction(db_, Transaction::Kind::kWrite);
    int64_t id = 0;
    if (LSTATUS status = find(parent, names, &id))
      return status;
    if (is_root(id) || !access_granted(load(id)->security, current_token(), DELETE))
      return ERROR_ACCESS_DENIED;
    Statement children(db_, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    if (children.bind(id).step())
      return ERROR_ACCESS_DENIED;  // the platform refuses a key with subkeys the same way
    Statement(db_, "DELETE FROM keys WHERE id = ?").bind(id).run();
    transaction.commit();
    return ERROR_SUCCESS;
  }

  LSTATUS enum_key(const Key& key, uint32_t index, std::string* name, std::size_t max_chars) {
    Transaction transaction(db_, Transaction::Kind::kRead);
    KeyRow row;
    if (LSTATUS status = resolve(key, KEY_ENUMERATE_SUB_KEYS, &row))
      return status;
    Statement select(db_, "SELECT name FROM keys WHERE parent = ? ORDER BY name LIMIT 1 OFFSET ?");
    if (!select.bind(row.id).bind(int64_t{index}).step())
      return ERROR_NO_MORE_ITEMS;
    std::string found = select.column_text(0);
    if (found.size() > max_chars)
      return ERROR_MORE_DATA;
    *name = std::move(found);
    return ERROR_SUCCESS;
  }

  LSTATUS set_value(const Key& key, std::string_view name, const Value& value) {
    if (name.size() > kMaxValueNameChars)
      return ERROR_INVALID_PARAMETER;
    Transaction transaction(db_, Transaction::Kind::kWrite);
    KeyRow row;
    if (LSTATUS status = resolve(key, KEY_SET_VALUE, &row))
      return status;
    // An existing value keeps its place in the enumeration and its spelling.
    Statement(db_,
              "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?) "
              "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data")
        .bind(row.id)
        .bind(name)
        .bind(int64_t{value.type})
        .bind_blob(value.data)
        .run();
    transaction.commit();
    return ERROR_SUCCESS;
  }

  LSTATUS query_value(const Key& key, std::string_view name, Value* out) {
    Transaction transaction(db_, Transaction::Kind::kRead);
    KeyRow row;
    if (LSTATUS status = resolve(key, KEY_QUERY_VALUE, &row))
      return status;
    Statement select(db_, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    if (!select.bind(row.id).bind(name).step())
      return ERROR_FILE_NOT_FOUND;
    *out = Value{static_cast<uint32_t>(select.column_int(0)), select.column_blob(1)};
    return ERROR_SUCCESS;
  }

  LSTATUS enum_value(const Key& key, uint32_t index, std::string* name, Value* value) {
    Transaction transaction(db_, Transaction::Kind::kRead);
    KeyRow row;
    if (LSTATUS status = resolve(key, KEY_QUERY_VALUE, &row))
      return status;
    Statement select(
        db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!select.bind(row.id).bind(int64_t{index}).step())
      return ERROR_NO_MORE_ITEMS;
    *name = select.column_text(0);
    if (value != nullptr)
      *value = Value{static_cast<uint32_t>(select.column_int(1)), select.column_blob(2)};
    return ERROR_SUCCESS;
  }

  LSTATUS delete_value(const Key& key, std::string_view name) {
    Transaction transaction(db_, Transaction::Kind::kWrite);
    KeyRow row;
    if (LSTATUS status = resolve(key, KEY_SET_VALUE, &row))
      return status;
    Statement(db_, "DELETE FROM vals WHERE key = ? AND name = ?").bind(row.id).bind(name).run();
    if (sqlite3_changes(db_.handle()) == 0)
      return ERROR_FILE_NOT_FOUND;
    transaction.commit();
    return ERROR_SUCCESS;
  }

  LSTATUS get_security(const Key& key, KeySecurity* out) {
    Transaction transaction(db_, Transaction::Kind::kRead);
    KeyRow row;
    if (LSTATUS status = resolve(key, READ_CONTROL, &row))
      return status;
    *out = row.security;
    return ERROR_SUCCESS;
  }

  LSTATUS set_owner(const Key& key, std::string_view owner) {
    Transaction transaction(db_, Transaction::Kind::kWrite);
    KeyRow row;
    if (LSTATUS status = resolve(key, WRITE_OWNER, &row))
      return status;
    if (!current_token().has_sid(owner))
      return ERROR_INVALID_OWNER;
    Statement(db_, "UPDATE keys SET owner = ? WHERE id = ?").bind(owner).bind(row.id).run();
    transaction.commit();
    return ERROR_SUCCESS;
  }

  LSTATUS set_dacl(const Key& key, const std::optional<Acl>& dacl) {
    Transaction transaction(db_, Transaction::Kind::kWrite);
    KeyRow row;
    if (LSTATUS status = resolve(key, WRITE_DAC, &row))
      return status;
    Statement(db_, "UPDATE keys SET dacl = ? WHERE id = ?")
        .bind_optional(dacl_text(dacl))
        .bind(row.id)
        .run();
    transaction.commit();
    return ERROR_SUCCESS;
  }

  LSTATUS key_path(const Key& key, std::string* out) {
    Transaction transaction(db_, Transaction::Kind::kRead);
    KeyRow row;
    if (LSTATUS status = resolve(key, 0, &row))
      return status;
    std::string path = row.name;
    while (row.parent != 0) {
      row = *load(row.parent);
      path = row.name + "\\" + path;
    }
    *out = std::move(path);
    return ERROR_SUCCESS;
  }

 private:
  int64_t stored_schema_version() {
    Statement version(db_, "PRAGMA user_version");
    return version.step() ? version.column_int(0) : 0;
  }

  // The key a handle names. A predefined handle is checked against the
  // root's access list for `needed`; an opened one carries its rights.
  LSTATUS resolve(const Key& key, uint32_t needed, KeyRow* row) {
    int64_t id = key.predefined_ ? roots_[static_cast<int>(key.root_)] : key.id_;
    if (id == 0)
      return ERROR_INVALID_HANDLE;
    std::optional<KeyRow> loaded = load(id);
    if (!loaded)
      return ERROR_KEY_DELETED;
    bool allowed = key.predefined_ ? access_granted(loaded->security, current_token(), needed)
                                   : (key.granted_ & needed) == needed;
    if (!allowed)
      return ERROR_ACCESS_DENIED;
    *row = std::move(*loaded);
    return ERROR_SUCCESS;
  }

  // The key at `names` below `parent`, which must exist all the way.
  LSTATUS find(const Key& parent, const std::vector<std::string_view>& names, int64_t* id) {
    KeyRow row;
    if (LSTATUS status = resolve(parent, 0, &row))
      return status;
    *id = row.id;
    for (std::string_view name : names) {
      std::optional<int64_t> child_id = child(*id, name);
      if (!child_id)
        return ERROR_FILE_NOT_FOUND;
      *id = *child_id;
    }
    return ERROR_SUCCESS;
  }

  std::optional<KeyRow> load(int64_t id) {
    Statement select(db_, "SELECT parent, name, boot, owner, dacl FROM keys WHERE id = ?");
    if (!select.bind(id).step())
      return std::nullopt;
    KeyRow row;
    row.id = id;
    row.parent = select.column_int(0);
    row.name = select.column_text(1);
    row.is_volatile = select.column_optional_text(2).has_value();
    row.security.owner = select.column_text(3);
    if (std::optional<std::string> dacl = select.column_optional_text(4)) {
      row.security.dacl = acl_from_text(*dacl);
      if (!row.security.dacl)
        row.security.dacl = Acl{};  // unreadable list: refuse all but the owner
    }
    return row;
  }

  std::optional<int64_t> child(int64_t parent, std::string_view name) {
    Statement select(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
    if (!select.bind(parent).bind(name).step())
      return std::nullopt;
    return select.column_int(0);
  }

  int64_t insert_key(std::optional<int64_t> parent, std::string_view name, bool is_volatile,
                     std::string_view owner, const std::optional<Acl>& dacl) {
    Statement insert(db_,
                     "INSERT INTO keys(parent, name, boot, owner, dacl) VALUES(?, ?, ?, ?, ?)");
    if (parent)
      insert.bind(*parent);
    else
      insert.bind_optional(std::nullopt);
    insert.bind(name)
        .bind_optional(is_volatile ? std::optional<std::string>(boot_id_) : std::nullopt)
        .bind(owner)
        .bind_optional(dacl_text(dacl))
        .run();
    return sqlite3_last_insert_rowid(db_.handle());
  }

  int64_t ensure_root(std::string_view name) {
    Statement select(db_, "SELECT id FROM keys WHERE parent IS NULL AND name = ?");
    if (select.bind(name).step())
      return select.column_int(0);
    return insert_key(std::nullopt, name, false, kSidAdministrators, std::nullopt);
  }

  int64_t ensure_child(int64_t parent, std::string_view name) {
    std::optional<int64_t> id = child(parent, name);
    return id ? *id : insert_key(parent, name, false, kSidAdministrators, std::nullopt);
  }

  bool is_root(int64_t id) const {
    for (int64_t root : roots_) {
      if (root == id)
        return true;
    }
    return false;
  }

  sql::Database db_;
  std::string boot_id_;
  std::array<int64_t, 3> roots_{};  // by Root
};

Registry::Registry(const std::string& path, RegistryOptions options) : path_(path) {
  try {
    prepare_folder(path);
    store_ = std::make_unique<Store>(path, options);
  } catch (const sql::SqlError&) {
    store_.reset();
  } catch (const std::bad_alloc&) {
    store_.reset();
  }
}

Registry::~Registry() = default;

LSTATUS Registry::status() const {
  return store_ ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS Registry::open_key(const Key& parent, std::string_view subkey, uint32_t access, Key* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.open_key(parent, subkey, access, out); });
}

LSTATUS Registry::create_key(const Key& parent, std::string_view subkey, uint32_t options,
                             uint32_t access, Key* out, uint32_t* disposition) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(), [&](Store& store) {
    return store.create_key(parent, subkey, options, access, out, disposition);
  });
}

LSTATUS Registry::delete_key(const Key& parent, std::string_view subkey) {
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.delete_key(parent, subkey); });
}

LSTATUS Registry::enum_key(const Key& key, uint32_t index, std::string* name,
                           std::size_t max_name_chars) {
  if (name == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.enum_key(key, index, name, max_name_chars); });
}

LSTATUS Registry::set_value(const Key& key, std::string_view name, const Value& value) {
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.set_value(key, name, value); });
}

LSTATUS Registry::query_value(const Key& key, std::string_view name, Value* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.query_value(key, name, out); });
}

LSTATUS Registry::enum_value(const Key& key, uint32_t index, std::string* name, Value* value) {
  if (name == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.enum_value(key, index, name, value); });
}

LSTATUS Registry::delete_value(const Key& key, std::string_view name) {
  return guarded(mutex_, store_.get(), [&](Store& store) { return store.delete_value(key, name); });
}

LSTATUS Registry::get_security(const Key& key, KeySecurity* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(), [&](Store& store) { return store.get_security(key, out); });
}

LSTATUS Registry::set_owner(const Key& key, std::string_view owner_sid) {
  return guarded(mutex_, store_.get(),
                 [&](Store& store) { return store.set_owner(key, owner_sid); });
}

LSTATUS Registry::set_dacl(const Key& key, const std::optional<Acl>& dacl) {
  return guarded(mutex_, store_.get(), [&](Store& store) { return store.set_dacl(key, dacl); });
}

LSTATUS Registry::key_path(const Key& key, std::string* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded(mutex_, store_.get(), [&](Store& store) { return store.key_path(key, out); });
}

}  // namespace platform::registry
