/*
 * Produces the text of `reg query` for one key. render_reg_query parses and opens the path, then
 * render_block writes the key's values through enum_value and its subkeys through enum_key,
 * recursing into each subkey when asked. data_text turns each value's bytes into the printed DATA
 * column.
 */
#include "platform/registry/reg_query.h"

#include <cstdio>
#include <vector>

namespace platform::registry {
namespace {

constexpr std::string_view kIndent = "    ";
constexpr std::string_view kSeparator = "    ";
constexpr std::string_view kDefaultName = "(Default)";

std::string_view type_name(uint32_t type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    default:
      // Any type without a case here prints as REG_NONE, with hex data.
      return "REG_NONE";
  }
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Room for two hex digits plus the terminator snprintf writes; bytes 0x0A, 0xFF give 0AFF.
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

std::string data_text(const Value& value) {
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return value.as_string();
    case REG_DWORD:
      // 255 prints as 0xff; when as_dword gives no number, the raw bytes print as hex instead.
      if (std::optional<uint32_t> number = value.as_dword()) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", *number);
        return text;
      }
      return hex_bytes(value.data);
    case REG_MULTI_SZ: {
      std::string text;
      for (const std::string& part : value.as_multi_sz())
        text += (text.empty() ? "" : "\\0") + part;
      return text;
    }
    default:
      return hex_bytes(value.data);
  }
}

std::vector<std::string> subkey_names(Registry& registry, const Key& key) {
  std::vector<std::string> names;
  std::string name;
  // Stops at the first index that does not return ERROR_SUCCESS, whatever the status.
  for (uint32_t index = 0; registry.enum_key(key, index, &name) == ERROR_SUCCESS; ++index)
    names.push_back(name);
  return names;
}

void render_block(Registry& registry, const Key& key, const std::string& path, bool recursive,
                  std::string* out) {
  *out += "\n" + path + "\n";
  std::string name;
  Value value;
  for (uint32_t index = 0; registry.enum_value(key, index, &name, &value) == ERROR_SUCCESS;
       ++index) {
    *out += std::string(kIndent) + (name.empty() ? std::string(kDefaultName) : name);
    *out += std::string(kSeparator) + std::string(type_name(value.type));
    *out += std::string(kSeparator) + data_text(value) + "\n";
  }
  std::vector<std::string> subkeys = subkey_names(registry, key);
  // A listing without subkeys gets no extra blank line.
  if (!recursive) {
    if (!subkeys.empty())
      *out += "\n";
    for (const std::string& subkey : subkeys)
      *out += path + "\\" + subkey + "\n";
    return;
  }
  for (const std::string& subkey : subkeys) {
    Key child;
    std::string child_path = path + "\\" + subkey;
    // Each child is opened with KEY_READ only; a child that cannot be opened still gets its header
    // line.
    if (registry.open_key(key, subkey, KEY_READ, &child) == ERROR_SUCCESS)
      render_block(registry, child, child_path, recursive, out);
    else
      *out += "\n" + child_path + "\n";  // listed, contents unreadable
  }
}

}  // namespace

LSTATUS render_reg_query(Registry& registry, std::string_view key_path, bool recursive,
                         std::string* out) {
  // Cleared first, so any failure leaves `out` empty.
  out->clear();
  std::optional<KeyPath> path = parse_key_path(key_path);
  if (!path)
    return ERROR_INVALID_PARAMETER;
  Key key;
  // Opened relative to the parsed root's predefined key, so an empty subkey renders the root
  // itself.
  LSTATUS status = registry.open_key(predefined_key(path->root), path->subkey, KEY_READ, &key);
  if (status != ERROR_SUCCESS)
    return status;
  render_block(registry, key, format_key_path(*path), recursive, out);
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
