/*
 * Parses and prints registry key paths. A table links each root to its full name, short name and
 * security-object name. Names compare byte by byte, with only ASCII letters folded to lower case.
 */
#include "platform/registry/key_path.h"

#include <array>

namespace platform::registry {
namespace {

struct RootNames {
  Root root;
  std::string_view name;
  std::string_view short_name;
  std::string_view object_name;  // how security functions name the root
};
// parse_key_path checks all three names of each root; format_key_path and root_name use only the
// full name.
constexpr std::array<RootNames, 3> kRoots = {{
    {Root::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR", "CLASSES_ROOT"},
    {Root::kCurrentUser, "HKEY_CURRENT_USER", "HKCU", "CURRENT_USER"},
    {Root::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM", "MACHINE"},
}};

// Only A to Z are folded, so non-ASCII bytes must match exactly.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

const RootNames& names_of(Root root) {
  for (const RootNames& names : kRoots) {
    if (names.root == root)
      return names;
  }
  // A Root value outside the table gets the names of the last entry, HKEY_LOCAL_MACHINE.
  return kRoots.back();
}

}  // namespace

std::string_view root_name(Root root) {
  return names_of(root).name;
}

std::string_view root_short_name(Root root) {
  return names_of(root).short_name;
}

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i]))
      return false;
  }
  return true;
}

std::optional<KeyPath> parse_key_path(std::string_view text) {
  // The root is everything before the first backslash, and the whole text when there is none; an
  // empty text matches no root and yields nullopt.
  std::size_t slash = text.find('\\');
  std::string_view root_text = text.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? "" : text.substr(slash + 1);
  // Only trailing backslashes are removed: "hkcu\Software\" gives HKEY_CURRENT_USER with subkey
  // "Software", while "HKLM\\X" keeps a leading backslash in its subkey.
  while (!rest.empty() && rest.back() == '\\')
    rest.remove_suffix(1);
  for (const RootNames& names : kRoots) {
    if (names_equal(root_text, names.name) || names_equal(root_text, names.short_name) ||
        names_equal(root_text, names.object_name))
      return KeyPath{names.root, std::string(rest)};
  }
  return std::nullopt;
}

std::string format_key_path(const KeyPath& path) {
  std::string text(root_name(path.root));
  if (!path.subkey.empty())
    text += "\\" + path.subkey;
  return text;
}

}  // namespace platform::registry
