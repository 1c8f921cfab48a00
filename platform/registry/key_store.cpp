/*
 * Keeps a registry of keys and values in an SQLite file, or in memory. A read-only connection
 * opens lazily and is replaced by a writable one when a change is asked for. Keys form a tree
 * through parent ids in the keys table, values belong to keys in the vals table, and a volatile
 * key carries the boot id it was made in. Each public method runs in its own transaction. It
 * resolves a handle through resolve(), checks the rights of the current token, then reads or
 * changes rows. File problems are thrown as StoreError with registry codes; lookup results come
 * back as LSTATUS.
 */
#include "platform/registry/key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/registry/key_path.h"
#include "platform/registry/process_token.h"

namespace platform::registry {
namespace {

using sql::Database;
using sql::Statement;
using sql::Transaction;

// This SQLite name skips all file creation and checks, and the store is always opened for writing.
constexpr const char* kInMemory = ":memory:";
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

// Keys made in an earlier boot are gone, also before a writer purged them.
constexpr const char* kLive = "(boot IS NULL OR boot = ?)";

// A permission problem means the store cannot be written by this process;
// anything else, that it cannot be opened or created at all.
[[noreturn]] void fail_with_errno(int error) {
  throw StoreError{error == EACCES || error == EPERM || error == EROFS ? ERROR_WRITE_PROTECT
                                                                       : ERROR_REGISTRY_IO_FAILED};
}

// "reg.db" gives ".", "/reg.db" gives "/", and "/var/lib/reg.db" gives "/var/lib".
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `folder` and its missing parents; new ones get exactly `mode`.
void make_folders(const std::string& folder, mode_t mode) {
  // When the folder already exists, nothing is created and its mode is left as it is.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return;
  // For "/a/b" this tries "/a" and then "/a/b". Existing prefixes give EEXIST and keep their own
  // mode.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (::mkdir(prefix.c_str(), mode) == 0)
      ::chmod(prefix.c_str(), mode);  // not narrowed by the umask
    else if (errno != EEXIST)
      fail_with_errno(errno);
    if (end == std::string::npos)
      break;
  }
}

// `path` with its folder's links resolved. SQLite refuses a link anywhere in
// the name it opens; only one at the file's own name is refused here, so a
// home folder reached through a link still holds a registry.
std::string without_folder_links(const std::string& path) {
  const std::string folder = folder_of(path);
  // A missing folder makes realpath fail, and that errno becomes the thrown StoreError.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real)
    fail_with_errno(errno);
  const std::string real_folder = real.get();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For example, if "/home" links to "/data/home", then "/home/u/reg.db" becomes
  // "/data/home/u/reg.db"; "/x" stays "/x" without a doubled slash.
  return real_folder + (real_folder == "/" ? "" : "/") + name;
}

bool writable(const std::string& path, int mode) {
  // AT_EACCESS checks the effective ids, the ones the process actually opens files with.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::optional<std::string> dacl_text(const std::optional<Acl>& dacl) {
  // No list is stored as NULL, which load() reads back as no access list.
  return dacl ? std::optional<std::string>(acl_to_text(*dacl)) : std::nullopt;
}

}  // namespace

KeyStore::KeyStore(StoreSettings settings) : settings_(std::move(settings)) {}

KeyStore::~KeyStore() = default;

bool KeyStore::open_for_reading() {
  // Any open connection is enough to read, whether it was opened for reading or for writing.
  if (mode_ != Mode::kClosed)
    return true;
  if (settings_.path == kInMemory) {
    // A fresh in-memory database has nothing to read, so it is built as for writing, tables and
    // roots included.
    open_for_writing();
    return true;
  }
  // Checked on every read until it opens, so a store made later is seen.
  struct stat info {};
  if (::lstat(settings_.path.c_str(), &info) != 0) {
    // A missing file or a missing folder on the way means an empty registry; callers treat false
    // as "nothing there".
    if (errno == ENOENT || errno == ENOTDIR)
      return false;
    fail_with_errno(errno);
  }
  // A link, folder or device at the name is never opened.
  if (!S_ISREG(info.st_mode))
    throw StoreError{ERROR_REGISTRY_IO_FAILED};
  db_ = std::make_unique<Database>(without_folder_links(settings_.path), Database::Access::kRead,
                                   settings_.busy_timeout_ms);
  // A read-only connection does not purge volatile keys from other boots; kLive hides them in
  // every lookup.
  mode_ = Mode::kRead;
  try {
    Transaction transaction(*db_, Transaction::Kind::kRead);
    check_schema_version();
    find_roots();
  } catch (const sql::SqlError& error) {
    db_.reset();
    mode_ = Mode::kClosed;
    // A writer that died mid-change left its journal; only a writer can
    // roll it back, so one who may write recovers the file.
    if (error.code != SQLITE_READONLY || !writable(settings_.path, W_OK))
      throw;
    open_for_writing();
  } catch (...) {
    db_.reset();
    mode_ = Mode::kClosed;
    throw;
  }
  return true;
}

void KeyStore::open_for_writing() {
  if (mode_ == Mode::kWrite)
    return;
  // A read connection is dropped first, and mode_ stays kClosed until the writable one has been
  // fully set up.
  db_.reset();
  mode_ = Mode::kClosed;
  std::string path = settings_.path;
  if (path != kInMemory) {
    create_file();
    path = without_folder_links(path);
  }
  auto db = std::make_unique<Database>(path, Database::Access::kWrite, settings_.busy_timeout_ms);
  // The file may pass the access checks and still open read-only, for example on a read-only
  // mount; that counts as write-protected.
  if (db->read_only())
    throw StoreError{ERROR_WRITE_PROTECT};
  try {
    // Readers of a rollback-journal store need no write access to anything;
    // an older write-ahead-log store is converted when nobody else has it open.
    db->exec("PRAGMA journal_mode=DELETE");
  } catch (const sql::SqlError&) {
  }
  db->exec("PRAGMA synchronous=FULL");
  // Foreign keys must be on for ON DELETE CASCADE, so that deleting a key also removes its values
  // and subkeys.
  db->exec("PRAGMA foreign_keys=ON");
  db_ = std::move(db);
  try {
    Transaction transaction(*db_, Transaction::Kind::kWrite);
    check_schema_version();
    has_tables();  // refuses another program's database
    db_->exec(kSchema);
    db_->exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    // Removes keys made in other boots; the cascade takes their subkeys and values with them.
    Statement(*db_, "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?")
        .bind(settings_.boot_id)
        .run();
    create_roots();
    transaction.commit();
  } catch (...) {
    // On any failure the connection is dropped and mode_ is still kClosed, so the next write tries
    // from the start.
    db_.reset();
    throw;
  }
  mode_ = Mode::kWrite;
}

void KeyStore::create_file() {
  const std::string& path = settings_.path;
  const std::string folder = folder_of(path);
  // A shared store gets folders that others may read (0755) and a file they may read (0644);
  // otherwise both are owner-only.
  make_folders(folder, settings_.shared ? 0755 : 0700);
  const mode_t file_mode = settings_.shared ? 0644 : 0600;
  // O_EXCL|O_NOFOLLOW creates the file only when nothing is at the name and never through a link.
  // EEXIST is then checked with lstat below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode);
  if (fd >= 0) {
    ::fchmod(fd, file_mode);  // not narrowed by the umask
    ::close(fd);
  } else if (errno != EEXIST) {
    fail_with_errno(errno);
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    fail_with_errno(errno);
  if (!S_ISREG(info.st_mode))
    throw StoreError{ERROR_REGISTRY_IO_FAILED};
  // The journal is made beside the file.
  if (!writable(path, W_OK) || !writable(folder, W_OK | X_OK))
    throw StoreError{ERROR_WRITE_PROTECT};
}

void KeyStore::check_schema_version() {
  Statement version(*db_, "PRAGMA user_version");
  // An empty result or version 0 passes; only a larger version is refused.
  if (version.step() && version.column_int(0) > kSchemaVersion)
    throw StoreError{ERROR_REGISTRY_IO_FAILED};  // written by a newer program
}

bool KeyStore::has_tables() {
  Statement select(
      *db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  std::set<std::string> tables;
  while (select.step())
    tables.insert(select.column_text(0));
  if (tables.empty())
    return false;  // an empty database: nothing written yet
  // Extra tables are allowed, but keys and vals must both be present.
  if (!tables.contains("keys") || !tables.contains("vals"))
    throw StoreError{ERROR_REGISTRY_CORRUPT};  // another program's
  return true;
}

void KeyStore::find_roots() {
  // 0 marks a missing root. AUTOINCREMENT ids start at 1, so 0 never names a real key.
  roots_ = {};
  if (!has_tables())
    return;
  auto root = [&](Root which) -> int64_t {
    Statement select(*db_, "SELECT id FROM keys WHERE parent IS NULL AND name = ?");
    return select.bind(root_name(which)).step() ? select.column_int(0) : 0;
  };
  auto classes = [&](int64_t root_id) -> int64_t {
    if (root_id == 0)
      return 0;
    // Names compare without case, so this also finds the "Software\Classes" that create_roots
    // makes under HKEY_CURRENT_USER.
    std::optional<int64_t> software = child(root_id, "SOFTWARE");
    std::optional<int64_t> found = software ? child(*software, "Classes") : std::nullopt;
    return found.value_or(0);
  };
  roots_[static_cast<int>(RootSlot::kMachine)] = root(Root::kLocalMachine);
  roots_[static_cast<int>(RootSlot::kMachineClasses)] =
      classes(roots_[static_cast<int>(RootSlot::kMachine)]);
  roots_[static_cast<int>(RootSlot::kUser)] = root(Root::kCurrentUser);
  roots_[static_cast<int>(RootSlot::kUserClasses)] =
      classes(roots_[static_cast<int>(RootSlot::kUser)]);
}

// Runs on every writable open. ensure_root and ensure_child keep existing keys, so running it
// again adds nothing, and only the roots the settings ask for are made.
void KeyStore::create_roots() {
  if (settings_.machine) {
    int64_t machine = ensure_root(root_name(Root::kLocalMachine));
    ensure_child(ensure_child(machine, "SOFTWARE"), "Classes");
  }
  if (settings_.user) {
    int64_t user = ensure_root(root_name(Root::kCurrentUser));
    ensure_child(ensure_child(user, "Software"), "Classes");
  }
  find_roots();
}

void KeyStore::begin_batch() {
  open_for_writing();
  // The transaction stays open until end_batch().
  batch_ = std::make_unique<Transaction>(*db_, Transaction::Kind::kWrite);
}

void KeyStore::end_batch(bool commit) {
  // Moving the transaction out leaves batch_ empty even if commit throws. Without commit, the
  // transaction is destroyed without commit() being called.
  std::unique_ptr<Transaction> batch = std::move(batch_);
  if (batch && commit)
    batch->commit();
}

LSTATUS KeyStore::open_key(const StoreKey& parent, const std::vector<std::string_view>& names,
                           uint32_t access, int64_t* id) {
  // With no store file, every key is missing.
  if (!open_for_reading())
    return ERROR_FILE_NOT_FOUND;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  if (LSTATUS status = find(parent, names, id))
    return status;
  std::optional<KeyRow> target = load(*id);
  // load() reads the key that find() just found in the same transaction, and the requested rights
  // are checked against that key's own list.
  if (!access_granted(target->security, current_token(), access))
    return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::create_key(const StoreKey& parent, const std::vector<std::string_view>& names,
                             uint32_t options, uint32_t access, int64_t* id,
                             uint32_t* disposition) {
  open_for_writing();
  const ProcessToken& token = current_token();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  KeyRow row;
  if (LSTATUS status = resolve(parent, 0, &row))
    return status;
  int64_t current = row.id;
  std::size_t existing = 0;
  // Walks down as far as names exist. With names {"A","B","C"} where only A exists, existing ends
  // at 1 and deepest is A.
  for (; existing < names.size(); ++existing) {
    std::optional<int64_t> child_id = child(current, names[existing]);
    if (!child_id)
      break;
    current = *child_id;
  }
  KeyRow deepest = *load(current);
  // Every name exists, so the key is only opened, with the requested rights checked, and nothing
  // is written.
  if (existing == names.size()) {
    if (!access_granted(deepest.security, token, access))
      return ERROR_ACCESS_DENIED;
    *id = current;
    if (disposition != nullptr)
      *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  // When nothing below an opened handle exists, the rights that handle holds decide. Otherwise the
  // access list of the deepest existing key must grant KEY_CREATE_SUB_KEY.
  bool may_create = existing == 0 && !parent.predefined
                        ? (parent.granted & KEY_CREATE_SUB_KEY) != 0
                        : access_granted(deepest.security, token, KEY_CREATE_SUB_KEY);
  if (!may_create)
    return ERROR_ACCESS_DENIED;
  bool is_volatile = (options & REG_OPTION_VOLATILE) != 0;
  // A key below a volatile key must be volatile too.
  if (deepest.is_volatile && !is_volatile)
    return ERROR_CHILD_MUST_BE_VOLATILE;
  // Each new key is owned by the token's user and gets the deepest existing key's access list. An
  // early return before the commit leaves nothing written.
  for (; existing < names.size(); ++existing)
    current =
        insert_key(current, names[existing], is_volatile, token.user(), deepest.security.dacl);
  transaction.commit();
  *id = current;
  if (disposition != nullptr)
    *disposition = REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

// Counts how many leading names already exist. It is 0 when the store is missing or the parent
// cannot be resolved, and it checks no rights beyond resolving the parent.
std::size_t KeyStore::existing_depth(const StoreKey& parent,
                                     const std::vector<std::string_view>& names) {
  if (!open_for_reading())
    return 0;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (resolve(parent, 0, &row) != ERROR_SUCCESS)
    return 0;
  int64_t current = row.id;
  std::size_t depth = 0;
  for (; depth < names.size(); ++depth) {
    std::optional<int64_t> child_id = child(current, names[depth]);
    if (!child_id)
      break;
    current = *child_id;
  }
  return depth;
}

LSTATUS KeyStore::delete_key(const StoreKey& parent, const std::vector<std::string_view>& names) {
  int64_t id = 0;
  // Deleting something missing is reported without creating the file or needing write access.
  if (LSTATUS status = find_before_writing(parent, names))
    return status;
  open_for_writing();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  // The lookup is repeated in the write transaction, because another process may have changed the
  // key since the read.
  if (LSTATUS status = find(parent, names, &id))
    return status;
  // Every cached root is refused, the SOFTWARE\Classes keys included.
  if (is_root(id) || !access_granted(load(id)->security, current_token(), DELETE))
    return ERROR_ACCESS_DENIED;
  Statement children(*db_, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  if (children.bind(id).step())
    return ERROR_ACCESS_DENIED;  // the platform refuses a key with subkeys the same way
  // The cascade removes the key's values.
  Statement(*db_, "DELETE FROM keys WHERE id = ?").bind(id).run();
  transaction.commit();
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::enum_key(const StoreKey& key, uint32_t index, std::string* name) {
  if (!open_for_reading())
    return ERROR_NO_MORE_ITEMS;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_ENUMERATE_SUB_KEYS, &row))
    return status == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : status;
  Statement select(*db_, (std::string("SELECT name FROM keys WHERE parent = ? AND ") + kLive +
                          " ORDER BY name LIMIT 1 OFFSET ?")
                             .c_str());
  // Subkeys come in case-blind name order; with "b", "A" and "c", index 1 is "b".
  if (!select.bind(row.id).bind(settings_.boot_id).bind(int64_t{index}).step())
    return ERROR_NO_MORE_ITEMS;
  *name = select.column_text(0);
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::subkey_names(const StoreKey& key, std::vector<std::string>* names) {
  names->clear();
  if (!open_for_reading())
    return ERROR_SUCCESS;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_ENUMERATE_SUB_KEYS, &row))
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  Statement select(
      *db_, (std::string("SELECT name FROM keys WHERE parent = ? AND ") + kLive + " ORDER BY name")
                .c_str());
  select.bind(row.id).bind(settings_.boot_id);
  while (select.step())
    names->push_back(select.column_text(0));
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::set_value(const StoreKey& key, std::string_view name, const Value& value) {
  open_for_writing();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  KeyRow row;
  // Names match without case, so setting "Foo" updates an existing "foo".
  if (LSTATUS status = resolve(key, KEY_SET_VALUE, &row))
    return status;
  // An existing value keeps its place in the enumeration and its spelling.
  Statement(*db_,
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

LSTATUS KeyStore::query_value(const StoreKey& key, std::string_view name, Value* out) {
  if (!open_for_reading())
    return ERROR_FILE_NOT_FOUND;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_QUERY_VALUE, &row))
    return status;
  Statement select(*db_, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
  // A missing value gives ERROR_FILE_NOT_FOUND, the same code as a missing key.
  if (!select.bind(row.id).bind(name).step())
    return ERROR_FILE_NOT_FOUND;
  *out = Value{static_cast<uint32_t>(select.column_int(0)), select.column_blob(1)};
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::enum_value(const StoreKey& key, uint32_t index, std::string* name, Value* value) {
  if (!open_for_reading())
    return ERROR_NO_MORE_ITEMS;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_QUERY_VALUE, &row))
    return status == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : status;
  Statement select(*db_,
                   "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
  if (!select.bind(row.id).bind(int64_t{index}).step())
    return ERROR_NO_MORE_ITEMS;
  *name = select.column_text(0);
  // A null value pointer asks for the name only.
  if (value != nullptr)
    *value = Value{static_cast<uint32_t>(select.column_int(1)), select.column_blob(2)};
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::values(const StoreKey& key, std::vector<std::pair<std::string, Value>>* out) {
  out->clear();
  if (!open_for_reading())
    return ERROR_SUCCESS;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_QUERY_VALUE, &row))
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  Statement select(*db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
  select.bind(row.id);
  while (select.step())
    out->emplace_back(select.column_text(0),
                      Value{static_cast<uint32_t>(select.column_int(1)), select.column_blob(2)});
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::delete_value(const StoreKey& key, std::string_view name) {
  // With no names, this only checks that the key itself exists before any write access is needed.
  if (LSTATUS status = find_before_writing(key, {}))
    return status;
  open_for_writing();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  KeyRow row;
  if (LSTATUS status = resolve(key, KEY_SET_VALUE, &row))
    return status;
  Statement(*db_, "DELETE FROM vals WHERE key = ? AND name = ?").bind(row.id).bind(name).run();
  // No row removed means the value was missing. Returning before the commit changes nothing.
  if (sqlite3_changes(db_->handle()) == 0)
    return ERROR_FILE_NOT_FOUND;
  transaction.commit();
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::get_security(const StoreKey& key, KeySecurity* out) {
  if (!open_for_reading())
    return ERROR_FILE_NOT_FOUND;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, READ_CONTROL, &row))
    return status;
  *out = row.security;
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::set_owner(const StoreKey& key, std::string_view owner) {
  open_for_writing();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  KeyRow row;
  if (LSTATUS status = resolve(key, WRITE_OWNER, &row))
    return status;
  // The new owner must be one of the SIDs held by the calling token.
  if (!current_token().has_sid(owner))
    return ERROR_INVALID_OWNER;
  Statement(*db_, "UPDATE keys SET owner = ? WHERE id = ?").bind(owner).bind(row.id).run();
  transaction.commit();
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::set_dacl(const StoreKey& key, const std::optional<Acl>& dacl) {
  open_for_writing();
  Transaction transaction(*db_, Transaction::Kind::kWrite);
  KeyRow row;
  if (LSTATUS status = resolve(key, WRITE_DAC, &row))
    return status;
  // nullopt stores NULL, which means no access list.
  Statement(*db_, "UPDATE keys SET dacl = ? WHERE id = ?")
      .bind_optional(dacl_text(dacl))
      .bind(row.id)
      .run();
  transaction.commit();
  return ERROR_SUCCESS;
}

LSTATUS KeyStore::key_path(const StoreKey& key, std::string* out) {
  if (!open_for_reading())
    return ERROR_FILE_NOT_FOUND;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  KeyRow row;
  if (LSTATUS status = resolve(key, 0, &row))
    return status;
  std::string path = row.name;
  // Walks up through the parents, so the result starts with the root's full name, as in
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Classes". The walk stops at a parent of 0, the value read for a
  // root's NULL parent.
  while (row.parent != 0) {
    row = *load(row.parent);
    path = row.name + "\\" + path;
  }
  *out = std::move(path);
  return ERROR_SUCCESS;
}

// A deletion of something missing changes nothing, so it neither makes the
// file nor needs write access to it.
LSTATUS KeyStore::find_before_writing(const StoreKey& parent,
                                      const std::vector<std::string_view>& names) {
  if (!open_for_reading())
    return ERROR_FILE_NOT_FOUND;
  // The caller repeats the lookup inside its own write transaction, so no check is needed here
  // once writing.
  if (mode_ == Mode::kWrite)
    return ERROR_SUCCESS;
  Transaction transaction(*db_, Transaction::Kind::kRead);
  int64_t id = 0;
  return find(parent, names, &id);
}

// The key a handle names. A predefined handle is checked against the root's
// access list for `needed`; an opened one carries its rights. A root the
// file does not hold yet reads as missing.
LSTATUS KeyStore::resolve(const StoreKey& key, uint32_t needed, KeyRow* row) {
  int64_t id = key.id;
  if (key.predefined) {
    // A reference into roots_, so find_roots() below refreshes the same entry that is read next.
    int64_t& root = roots_[static_cast<int>(key.slot)];
    if (root == 0)
      find_roots();  // another process may have made it since
    id = root;
    if (id == 0)
      return ERROR_FILE_NOT_FOUND;
  }
  if (id == 0)
    return ERROR_INVALID_HANDLE;
  std::optional<KeyRow> loaded = load(id);
  // The id came from an earlier open, and another handle may have deleted the key since.
  if (!loaded)
    return ERROR_KEY_DELETED;
  bool allowed = key.predefined ? access_granted(loaded->security, current_token(), needed)
                                : (key.granted & needed) == needed;
  if (!allowed)
    return ERROR_ACCESS_DENIED;
  *row = std::move(*loaded);
  return ERROR_SUCCESS;
}

// The key at `names` below `parent`, which must exist all the way.
LSTATUS KeyStore::find(const StoreKey& parent, const std::vector<std::string_view>& names,
                       int64_t* id) {
  KeyRow row;
  if (LSTATUS status = resolve(parent, 0, &row))
    return status;
  *id = row.id;
  for (std::string_view name : names) {
    // Each step matches a name without case, among live children only.
    std::optional<int64_t> child_id = child(*id, name);
    if (!child_id)
      return ERROR_FILE_NOT_FOUND;
    *id = *child_id;
  }
  return ERROR_SUCCESS;
}

std::optional<KeyStore::KeyRow> KeyStore::load(int64_t id) {
  Statement select(*db_, "SELECT parent, name, boot, owner, dacl FROM keys WHERE id = ?");
  if (!select.bind(id).step())
    return std::nullopt;
  KeyRow row;
  row.id = id;
  row.parent = select.column_int(0);
  row.name = select.column_text(1);
  // A non-NULL boot column marks a volatile key.
  row.is_volatile = select.column_optional_text(2).has_value();
  row.security.owner = select.column_text(3);
  if (std::optional<std::string> dacl = select.column_optional_text(4)) {
    row.security.dacl = acl_from_text(*dacl);
    if (!row.security.dacl)
      row.security.dacl = Acl{};  // unreadable list: refuse all but the owner
  }
  return row;
}

std::optional<int64_t> KeyStore::child(int64_t parent, std::string_view name) {
  Statement select(
      *db_,
      (std::string("SELECT id FROM keys WHERE parent = ? AND name = ? AND ") + kLive).c_str());
  if (!select.bind(parent).bind(name).bind(settings_.boot_id).step())
    return std::nullopt;
  return select.column_int(0);
}

int64_t KeyStore::insert_key(std::optional<int64_t> parent, std::string_view name, bool is_volatile,
                             std::string_view owner, const std::optional<Acl>& dacl) {
  Statement insert(*db_, "INSERT INTO keys(parent, name, boot, owner, dacl) VALUES(?, ?, ?, ?, ?)");
  // A root gets a NULL parent. SQLite treats NULLs as distinct in UNIQUE(parent, name), so
  // ensure_root looks a root up before inserting.
  if (parent)
    insert.bind(*parent);
  else
    insert.bind_optional(std::nullopt);
  insert.bind(name)
      .bind_optional(is_volatile ? std::optional<std::string>(settings_.boot_id) : std::nullopt)
      .bind(owner)
      .bind_optional(dacl_text(dacl))
      .run();
  return sqlite3_last_insert_rowid(db_->handle());
}

int64_t KeyStore::ensure_root(std::string_view name) {
  Statement select(*db_, "SELECT id FROM keys WHERE parent IS NULL AND name = ?");
  if (select.bind(name).step())
    return select.column_int(0);
  // New roots, and the folders made by ensure_child, are owned by the Administrators SID and have
  // no access list.
  return insert_key(std::nullopt, name, false, kSidAdministrators, std::nullopt);
}

int64_t KeyStore::ensure_child(int64_t parent, std::string_view name) {
  std::optional<int64_t> id = child(parent, name);
  return id ? *id : insert_key(parent, name, false, kSidAdministrators, std::nullopt);
}

bool KeyStore::is_root(int64_t id) const {
  // Matches any of the four cached ids, the Classes keys included.
  for (int64_t root : roots_) {
    if (root == id)
      return true;
  }
  return false;
}

}  // namespace platform::registry
