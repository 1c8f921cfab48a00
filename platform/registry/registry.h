#pragma once
// The registry, kept in SQLite database files.
//
// HKEY_LOCAL_MACHINE lives in one system-wide file, HKEY_CURRENT_USER in one
// file per user (store_location.h says where). HKEY_CLASSES_ROOT is
// HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\SOFTWARE\Classes:
// a key found in both reads as one, the user's values and subkeys first;
// changes go to the user's side when it holds more of the key's path, to the
// machine's when it holds more, and else to registration_root()'s. A
// Registry made from a single path keeps every root in that one file
// (QRT_REGISTRY, tests and simulations); ":memory:" gives a private store
// that lives as long as the Registry object.
//
// A call that only reads never creates, writes or syncs a file (save that a
// process allowed to write rolls back what a crashed writer left half done):
// a missing file reads as empty roots. The first change creates the file and its
// folder. Every change is one transaction (rollback journal, BEGIN
// IMMEDIATE, bounded busy wait), so processes writing at once lose nothing
// and a crash leaves the file whole; batch() makes several calls one.
//
// Volatile keys remember the boot they were made in
// (/proc/sys/kernel/random/boot_id); after a reboot they are gone with
// everything under them. A volatile key's subkeys must be volatile.
//
// Key and value names compare without regard to ASCII case and keep the
// spelling they were created with. Subkeys enumerate in name order, values in
// creation order.
//
// Rights are checked against the key's access list with the current token
// (process_token.h) when a key is opened or created; the Key then carries the
// rights granted. A new key takes its parent's access list and the creator as
// owner. As on the platform, deleting a key that has subkeys is refused with
// ERROR_ACCESS_DENIED. A file this process may not write answers changes with
// ERROR_WRITE_PROTECT, a damaged one every call with ERROR_REGISTRY_CORRUPT.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/key_path.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/security.h"

namespace platform::registry {

// An open key. Nothing to close: it names the key and the rights granted.
// One opened through HKEY_CLASSES_ROOT may name a key in each file.
class Key {
 public:
  constexpr Key() = default;
  static constexpr Key predefined(Root root) { return Key(root); }

  bool valid() const { return ids_[0] != 0 || ids_[1] != 0 || predefined_; }
  uint32_t granted() const { return granted_; }

 private:
  friend class Registry;
  constexpr explicit Key(Root root) : root_(root), predefined_(true) {}

  int64_t ids_[2] = {0, 0};  // in the machine's file, in the user's
  Root root_ = Root::kLocalMachine;
  bool predefined_ = false;
  uint32_t granted_ = 0;
};

inline constexpr Key HKEY_CLASSES_ROOT = Key::predefined(Root::kClassesRoot);
inline constexpr Key HKEY_CURRENT_USER = Key::predefined(Root::kCurrentUser);
inline constexpr Key HKEY_LOCAL_MACHINE = Key::predefined(Root::kLocalMachine);
inline constexpr Key predefined_key(Root root) {
  return Key::predefined(root);
}

struct RegistryOptions {
  std::string boot_id;  // empty: the running system's
  int busy_timeout_ms = 10'000;
};

// Where the two files live; the same path for both keeps every root in one.
struct StoreLocations {
  std::string machine;
  std::string user;
};

class KeyStore;

class Registry {
 public:
  // One file holding every root; nothing is opened yet.
  explicit Registry(const std::string& path, RegistryOptions options = {});
  // HKEY_LOCAL_MACHINE in one file (readable by everyone), HKEY_CURRENT_USER
  // in the other (the owner's only).
  explicit Registry(const StoreLocations& locations, RegistryOptions options = {});
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The file that holds `root`'s keys; for HKEY_CLASSES_ROOT the one changes
  // go to when neither side holds the key.
  const std::string& store_path(Root root) const;
  // The file behind the last failed call of this thread, for messages.
  std::string failed_store() const;

  // Runs `body`, whose calls change `root`'s file, as one transaction:
  // committed when it returns ERROR_SUCCESS, else rolled back.
  LSTATUS batch(Root root, const std::function<LSTATUS()>& body);

  // `subkey` may name several levels ("a\b\c"); empty opens `parent` again.
  // Every key create_key makes gets its options, missing parents included.
  LSTATUS open_key(const Key& parent, std::string_view subkey, uint32_t access, Key* out);
  LSTATUS create_key(const Key& parent, std::string_view subkey, uint32_t options, uint32_t access,
                     Key* out, uint32_t* disposition = nullptr);
  // Deletes one key without subkeys, with its values.
  LSTATUS delete_key(const Key& parent, std::string_view subkey);
  // ERROR_NO_MORE_ITEMS past the end; ERROR_MORE_DATA when the name has more
  // than `max_name_chars` characters (a 256-byte buffer holds 255 and the
  // zero); the name is not returned then.
  LSTATUS enum_key(const Key& key, uint32_t index, std::string* name,
                   std::size_t max_name_chars = SIZE_MAX);

  // An empty name is the key's default value.
  LSTATUS set_value(const Key& key, std::string_view name, const Value& value);
  LSTATUS query_value(const Key& key, std::string_view name, Value* out);
  LSTATUS enum_value(const Key& key, uint32_t index, std::string* name, Value* value);
  LSTATUS delete_value(const Key& key, std::string_view name);

  // READ_CONTROL, WRITE_OWNER and WRITE_DAC respectively. The new owner must
  // be the caller's user or one of its groups (else ERROR_INVALID_OWNER).
  LSTATUS get_security(const Key& key, KeySecurity* out);
  LSTATUS set_owner(const Key& key, std::string_view owner_sid);
  LSTATUS set_dacl(const Key& key, const std::optional<Acl>& dacl);

  // The key's full path with the stored spelling, e.g.
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID".
  LSTATUS key_path(const Key& key, std::string* out);

 private:
  struct Part;
  std::vector<Part> parts(const Key& key) const;
  std::size_t change_side(const Key& parent, const std::vector<Part>& parts,
                          const std::vector<std::string_view>& names);
  KeyStore& store(int side) const;
  template <typename Operation>
  LSTATUS guarded(Operation operation);
  // The call on the first part that has the key (reads, deletions).
  template <typename Call>
  LSTATUS on_found(const Key& key, Call call);
  // The call on the part that changes go to.
  template <typename Call>
  LSTATUS on_change_side(const Key& key, Call call);

  std::unique_ptr<KeyStore> machine_;
  std::unique_ptr<KeyStore> user_;  // null when machine_ holds every root
  mutable std::recursive_mutex mutex_;
};

// The root a program's own registration goes to: HKEY_LOCAL_MACHINE for
// root, HKEY_CURRENT_USER for anyone else.
Root registration_root();

// Where the files live when QRT_REGISTRY is not set (store_location.h).
StoreLocations default_store_locations();

// The registry in force: the one at $QRT_REGISTRY or the default files,
// made on first use, unless a ScopedRegistry installed another.
Registry& current();

class ScopedRegistry {
 public:
  explicit ScopedRegistry(Registry& registry);
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  Registry* previous_;
};

}  // namespace platform::registry
