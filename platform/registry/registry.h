#pragma once
// The registry, kept in an SQLite database file.
//
// Where the file lives: $QRT_REGISTRY when set; otherwise, for root,
// /var/lib/qrt/registry.db, and for other users $XDG_DATA_HOME/qrt/registry.db
// (~/.local/share/qrt/registry.db when XDG_DATA_HOME is unset or relative).
// The file and its folders are created on first use. ":memory:" gives a
// private store that lives as long as the Registry object (tests).
//
// Every change is one transaction (write-ahead log, BEGIN IMMEDIATE, bounded
// busy wait), so processes writing at once lose nothing and a crash leaves the
// file whole.
//
// Volatile keys remember the boot they were made in
// (/proc/sys/kernel/random/boot_id); opening the store after a reboot drops
// them with everything under them. A volatile key's subkeys must be volatile.
//
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Key and value
// names compare without regard to ASCII case and keep the spelling they were
// created with. Subkeys enumerate in name order, values in creation order.
//
// Rights are checked against the key's access list with the current token
// (process_token.h) when a key is opened or created; the Key then carries the
// rights granted. A new key takes its parent's access list and the creator as
// owner. As on the platform, deleting a key that has subkeys is refused with
// ERROR_ACCESS_DENIED.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/key_path.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/security.h"

namespace platform::registry {

// An open key. Nothing to close: it names the key and the rights granted.
class Key {
 public:
  constexpr Key() = default;
  static constexpr Key predefined(Root root) { return Key(root); }

  bool valid() const { return id_ != 0 || predefined_; }
  uint32_t granted() const { return granted_; }

 private:
  friend class Registry;
  constexpr explicit Key(Root root) : root_(root), predefined_(true) {}
  Key(int64_t id, Root root, uint32_t granted) : id_(id), root_(root), granted_(granted) {}

  int64_t id_ = 0;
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

class Registry {
 public:
  // Opens the store at `path`, creating the file and its folders if needed.
  explicit Registry(const std::string& path, RegistryOptions options = {});
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // ERROR_SUCCESS when the store opened; otherwise every call below answers
  // ERROR_REGISTRY_IO_FAILED.
  LSTATUS status() const;
  const std::string& path() const { return path_; }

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
  class Store;
  std::string path_;
  std::mutex mutex_;
  std::unique_ptr<Store> store_;
};

// Where the store lives when QRT_REGISTRY is not set (see above).
std::string default_registry_path();

// The registry in force: the one at $QRT_REGISTRY or the default path, opened
// on first use, unless a ScopedRegistry installed another.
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
