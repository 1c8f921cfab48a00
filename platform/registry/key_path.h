#pragma once
// Root keys and key paths as people type them: "HKEY_CLASSES_ROOT\CLSID\{...}"
// or "HKLM\SOFTWARE". Names compare without regard to ASCII case.

#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

enum class Root { kClassesRoot, kCurrentUser, kLocalMachine };

struct KeyPath {
  Root root = Root::kLocalMachine;
  std::string subkey;  // without leading or trailing backslash; empty for the root
  bool operator==(const KeyPath&) const = default;
};

// Full name ("HKEY_LOCAL_MACHINE") and short name ("HKLM") of a root.
std::string_view root_name(Root root);
std::string_view root_short_name(Root root);

// Accepts any name of the root in any case ("HKEY_LOCAL_MACHINE", "HKLM", or
// "MACHINE" as security functions name registry objects), then an optional
// "\subkey".
std::optional<KeyPath> parse_key_path(std::string_view text);
// The full form, "HKEY_LOCAL_MACHINE\SOFTWARE\Classes".
std::string format_key_path(const KeyPath& path);

bool names_equal(std::string_view a, std::string_view b);

}  // namespace platform::registry
