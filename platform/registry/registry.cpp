/*
 * Joins a machine store and, when its file differs, a user store into one registry whose keys may
 * exist on both sides. A Key carries one store id per side. parts() turns it into the stores'
 * shares, user side first. Reads take the first share that has the item, or merge both, while
 * changes go to the single share that change_side() picks. Every call runs through guarded(),
 * which holds the mutex, turns store exceptions into status codes and, on failure, records the
 * path of the last store used for failed_store().
 */
#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "platform/registry/key_store.h"
#include "platform/registry/security.h"
#include "platform/registry/sqlite_db.h"
#include "platform/registry/store_location.h"

namespace platform::registry {
namespace {

constexpr int kMachineSide = 0;
constexpr int kUserSide = 1;
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;

// Kept per thread, until that thread's next failing call; a success does not clear it.
thread_local std::string failed_store_path;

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

LSTATUS status_of(const sql::SqlError& error) {
  switch (error.code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_WRITE_PROTECT;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Whether the other side of a merged key may still have it.
bool missing(LSTATUS status) {
  // ERROR_KEY_DELETED also counts as absent, so lookups go on to the other side instead of
  // failing.
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED;
}

// ASCII case-insensitive order, as the stores sort names.
bool name_less(const std::string& a, const std::string& b) {
  // Only A to Z are folded, by adding 32; other bytes compare as unsigned, so abc sorts before
  // ABD.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

StoreSettings settings_for(const std::string& path, bool machine, bool user, bool shared,
                           const RegistryOptions& options) {
  StoreSettings settings;
  settings.path = path;
  settings.machine = machine;
  settings.user = user;
  settings.shared = shared;
  // An empty boot_id in the options means the one read_boot_id() returns.
  settings.boot_id = options.boot_id.empty() ? read_boot_id() : options.boot_id;
  settings.busy_timeout_ms = options.busy_timeout_ms;
  return settings;
}

}  // namespace

// One file's share of a key.
struct Registry::Part {
  int side;
  StoreKey key;
};

// One file holds both the machine and the user roots; user_ stays null, so store() sends both
// sides to it.
Registry::Registry(const std::string& path, RegistryOptions options)
    : machine_(std::make_unique<KeyStore>(settings_for(path, true, true, false, options))) {}

// Distinct paths give a shared machine file without user roots and a private user file without
// machine roots. Equal paths give one private file with both sets of roots.
Registry::Registry(const StoreLocations& locations, RegistryOptions options)
    : machine_(std::make_unique<KeyStore>(
          settings_for(locations.machine, true, locations.user == locations.machine,
                       locations.user != locations.machine, options))) {
  if (locations.user != locations.machine)
    user_ = std::make_unique<KeyStore>(settings_for(locations.user, false, true, false, options));
}

Registry::~Registry() = default;

// Effective uid 0 writes to the machine side and any other user to its own; HKEY_CLASSES_ROOT
// changes and batches follow this.
Root registration_root() {
  return geteuid() == 0 ? Root::kLocalMachine : Root::kCurrentUser;
}

KeyStore& Registry::store(int side) const {
  // With a single file, the user side maps to the machine store, so both sides share one database
  // under different root slots.
  return side == kUserSide && user_ ? *user_ : *machine_;
}

const std::string& Registry::store_path(Root root) const {
  if (root == Root::kClassesRoot)
    root = registration_root();
  return store(root == Root::kCurrentUser ? kUserSide : kMachineSide).path();
}

std::string Registry::failed_store() const {
  return failed_store_path;
}

template <typename Operation>
LSTATUS Registry::guarded(Operation operation) {
  std::lock_guard lock(mutex_);
  // Points at the store most recently handed out by use, so a failure records the last store
  // touched.
  const KeyStore* used = nullptr;
  LSTATUS status = ERROR_SUCCESS;
  auto use = [&](int side) -> KeyStore& {
    used = &store(side);
    return store(side);
  };
  try {
    status = operation(use);
  } catch (const sql::SqlError& error) {
    status = status_of(error);
  } catch (const StoreError& error) {
    status = error.status;
  } catch (const std::bad_alloc&) {
    status = ERROR_OUTOFMEMORY;
  }
  if (status != ERROR_SUCCESS && used != nullptr)
    failed_store_path = used->path();
  return status;
}

// User's side first, so it reads over the machine's.
std::vector<Registry::Part> Registry::parts(const Key& key) const {
  auto slot_of = [](Root root, int side) {
    if (root == Root::kClassesRoot)
      return side == kUserSide ? RootSlot::kUserClasses : RootSlot::kMachineClasses;
    return side == kUserSide ? RootSlot::kUser : RootSlot::kMachine;
  };
  std::vector<Part> found;
  for (int side : {kUserSide, kMachineSide}) {
    // A predefined HKEY_CLASSES_ROOT has a share on both sides, HKEY_CURRENT_USER only on the user
    // side, and any other root only on the machine side; an opened key has a share on each side
    // with a non-zero id. With one file, HKEY_CLASSES_ROOT gives that file twice, as kUserClasses
    // and kMachineClasses.
    bool present = key.predefined_ ? key.root_ == Root::kClassesRoot ||
                                         (key.root_ == Root::kCurrentUser) == (side == kUserSide)
                                   : key.ids_[side] != 0;
    if (!present)
      continue;
    StoreKey part;
    part.predefined = key.predefined_;
    part.slot = slot_of(key.root_, side);
    part.id = key.ids_[side];
    part.granted = key.granted_;
    found.push_back({side, part});
  }
  return found;
}

// Which of a merged key's parts a change below it goes to.
std::size_t Registry::change_side(const Key& parent, const std::vector<Part>& parts,
                                  const std::vector<std::string_view>& names) {
  // With one share there is no choice; with two, parts[0] is the user's and parts[1] the
  // machine's.
  if (parts.size() < 2)
    return 0;
  std::size_t user_depth = store(parts[0].side).existing_depth(parts[0].key, names);
  std::size_t machine_depth = store(parts[1].side).existing_depth(parts[1].key, names);
  // The side where more of the path already exists wins. Creating CLSID\X under HKEY_CLASSES_ROOT,
  // when the user has CLSID (depth 1) and the machine has CLSID\X (depth 2), goes to the machine.
  if (user_depth != machine_depth)
    return user_depth > machine_depth ? 0 : 1;
  // On a tie, an opened key changes on the user side and predefined HKEY_CLASSES_ROOT on the
  // registration root's side.
  if (!parent.predefined_)
    return 0;
  return registration_root() == Root::kCurrentUser ? 0 : 1;
}

template <typename Call>
LSTATUS Registry::on_found(const Key& key, Call call) {
  return guarded([&](auto& use) {
    // Stays ERROR_INVALID_HANDLE when the key has no shares; otherwise the first result that is
    // not a miss wins, or else the last side's miss.
    LSTATUS status = ERROR_INVALID_HANDLE;
    for (const Part& part : parts(key)) {
      status = call(use(part.side), part.key);
      if (!missing(status))
        return status;
    }
    return status;
  });
}

template <typename Call>
LSTATUS Registry::on_change_side(const Key& key, Call call) {
  return guarded([&](auto& use) {
    std::vector<Part> all = parts(key);
    if (all.empty())
      return ERROR_INVALID_HANDLE;
    // Changes go to one share only; an opened key with a single share writes to the side it exists
    // on.
    const Part& part = all[change_side(key, all, {})];
    return call(use(part.side), part.key);
  });
}

LSTATUS Registry::batch(Root root, const std::function<LSTATUS()>& body) {
  int side = root == Root::kCurrentUser ? kUserSide : kMachineSide;
  if (root == Root::kClassesRoot)
    side = registration_root() == Root::kCurrentUser ? kUserSide : kMachineSide;
  // The lock is held from begin_batch through the body to end_batch, so other threads' calls wait
  // for the whole batch.
  std::lock_guard lock(mutex_);
  LSTATUS status = guarded([&](auto& use) {
    use(side).begin_batch();
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS)
    return status;
  status = body();
  LSTATUS ended = guarded([&](auto& use) {
    // Commits only when the body succeeded; a failed body's status is returned ahead of any error
    // from ending the batch.
    use(side).end_batch(status == ERROR_SUCCESS);
    return ERROR_SUCCESS;
  });
  return status != ERROR_SUCCESS ? status : ended;
}

LSTATUS Registry::open_key(const Key& parent, std::string_view subkey, uint32_t access, Key* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> names;
  if (LSTATUS status = split_subkey(subkey, &names))
    return status;
  // With no names under a predefined root, the root itself is returned without touching a store.
  if (names.empty() && parent.predefined_) {
    *out = parent;
    return ERROR_SUCCESS;
  }
  return guarded([&](auto& use) {
    Key opened;
    opened.root_ = parent.root_;
    opened.granted_ = map_generic_rights(access);
    // A miss on one side never hides the other side's key. When no share is found, the result is
    // ERROR_KEY_DELETED if any side reported it, else ERROR_FILE_NOT_FOUND; any other error ends
    // the open at once.
    LSTATUS first = ERROR_FILE_NOT_FOUND;
    bool any = false;
    for (const Part& part : parts(parent)) {
      int64_t id = 0;
      LSTATUS status = use(part.side).open_key(part.key, names, access, &id);
      if (status == ERROR_SUCCESS) {
        opened.ids_[part.side] = id;
        any = true;
      } else if (!missing(status)) {
        return status;
      } else if (!any && first == ERROR_FILE_NOT_FOUND) {
        first = status;
      }
    }
    if (!any)
      return first;
    *out = opened;
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::create_key(const Key& parent, std::string_view subkey, uint32_t options,
                             uint32_t access, Key* out, uint32_t* disposition) {
  if (out == nullptr || (options & ~REG_OPTION_VOLATILE) != 0)
    return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> names;
  if (LSTATUS status = split_subkey(subkey, &names))
    return status;
  return guarded([&](auto& use) {
    std::vector<Part> all = parts(parent);
    if (all.empty())
      return ERROR_INVALID_HANDLE;
    const Part& part = all[change_side(parent, all, names)];
    int64_t id = 0;
    LSTATUS status = use(part.side).create_key(part.key, names, options, access, &id, disposition);
    if (status != ERROR_SUCCESS)
      return status;
    Key created;
    created.root_ = parent.root_;
    created.granted_ = map_generic_rights(access);
    // The new handle carries only the side it was created on, even when the other side has a key
    // with the same path.
    created.ids_[part.side] = id;
    *out = created;
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::delete_key(const Key& parent, std::string_view subkey) {
  std::vector<std::string_view> names;
  if (LSTATUS status = split_subkey(subkey, &names))
    return status;
  return guarded([&](auto& use) {
    LSTATUS status = ERROR_INVALID_HANDLE;
    for (const Part& part : parts(parent)) {
      // Deletes on the first side that has the key; a same-named key on the machine side is left
      // in place.
      status = use(part.side).delete_key(part.key, names);
      if (!missing(status))
        return status;
    }
    return status;
  });
}

LSTATUS Registry::enum_key(const Key& key, uint32_t index, std::string* name,
                           std::size_t max_name_chars) {
  if (name == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded([&](auto& use) {
    std::vector<Part> all = parts(key);
    if (all.empty())
      return ERROR_INVALID_HANDLE;
    std::string found;
    // One share keeps the store's own order. Two shares are merged into a case-insensitive sorted
    // set, rebuilt on each call: user Foo and machine foo, Bar enumerate as Bar, Foo.
    if (all.size() == 1) {
      if (LSTATUS status = use(all[0].side).enum_key(all[0].key, index, &found))
        return status;
    } else {
      auto less = [](const std::string& a, const std::string& b) { return name_less(a, b); };
      std::set<std::string, decltype(less)> merged(less);
      std::vector<std::string> names;
      for (const Part& part : all) {
        if (LSTATUS status = use(part.side).subkey_names(part.key, &names))
          return status;
        merged.insert(names.begin(), names.end());  // the user's spelling wins
      }
      if (index >= merged.size())
        return ERROR_NO_MORE_ITEMS;
      found = *std::next(merged.begin(), index);
    }
    // A name longer than the caller's limit leaves `name` unchanged and returns ERROR_MORE_DATA.
    if (found.size() > max_name_chars)
      return ERROR_MORE_DATA;
    *name = std::move(found);
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::set_value(const Key& key, std::string_view name, const Value& value) {
  if (name.size() > kMaxValueNameChars)
    return ERROR_INVALID_PARAMETER;
  return on_change_side(key, [&](KeyStore& store, const StoreKey& part) {
    return store.set_value(part, name, value);
  });
}

LSTATUS Registry::query_value(const Key& key, std::string_view name, Value* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The user side is asked first; a miss there (ERROR_FILE_NOT_FOUND or ERROR_KEY_DELETED) falls
  // through to the machine side.
  return on_found(key, [&](KeyStore& store, const StoreKey& part) {
    return store.query_value(part, name, out);
  });
}

LSTATUS Registry::enum_value(const Key& key, uint32_t index, std::string* name, Value* value) {
  if (name == nullptr)
    return ERROR_INVALID_PARAMETER;
  return guarded([&](auto& use) {
    std::vector<Part> all = parts(key);
    if (all.empty())
      return ERROR_INVALID_HANDLE;
    if (all.size() == 1)
      return use(all[0].side).enum_value(all[0].key, index, name, value);
    // The user's values in their order, then the machine's not shadowed.
    std::vector<std::pair<std::string, Value>> merged;
    std::vector<std::pair<std::string, Value>> side_values;
    for (const Part& part : all) {
      if (LSTATUS status = use(part.side).values(part.key, &side_values))
        return status;
      for (auto& entry : side_values) {
        // Names are equal when neither sorts first, so user A and machine a, B enumerate as A, B.
        bool shadowed = std::any_of(merged.begin(), merged.end(), [&](const auto& earlier) {
          return !name_less(earlier.first, entry.first) && !name_less(entry.first, earlier.first);
        });
        if (!shadowed)
          merged.push_back(std::move(entry));
      }
    }
    if (index >= merged.size())
      return ERROR_NO_MORE_ITEMS;
    *name = merged[index].first;
    if (value != nullptr)
      *value = merged[index].second;
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::delete_value(const Key& key, std::string_view name) {
  // Only the first share that does not miss acts; the other side's value of that name is not
  // touched.
  return on_found(
      key, [&](KeyStore& store, const StoreKey& part) { return store.delete_value(part, name); });
}

LSTATUS Registry::get_security(const Key& key, KeySecurity* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  return on_found(
      key, [&](KeyStore& store, const StoreKey& part) { return store.get_security(part, out); });
}

LSTATUS Registry::set_owner(const Key& key, std::string_view owner_sid) {
  // The owner and the access list change only on the share that change_side() picks.
  return on_change_side(
      key, [&](KeyStore& store, const StoreKey& part) { return store.set_owner(part, owner_sid); });
}

LSTATUS Registry::set_dacl(const Key& key, const std::optional<Acl>& dacl) {
  return on_change_side(
      key, [&](KeyStore& store, const StoreKey& part) { return store.set_dacl(part, dacl); });
}

LSTATUS Registry::key_path(const Key& key, std::string* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  // Reports the path from the first share that has the key.
  return on_found(key,
                  [&](KeyStore& store, const StoreKey& part) { return store.key_path(part, out); });
}

}  // namespace platform::registry
