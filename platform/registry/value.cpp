/*
 * Encodes typed inputs into a Value's raw bytes and decodes them back: texts end in a zero byte, a
 * DWORD is four little-endian bytes, and a multi-string is zero-terminated texts followed by one
 * more zero.
 */
#include "platform/registry/registry_types.h"

namespace platform::registry {
namespace {

Value text_value(uint32_t type, std::string_view text) {
  Value value{type, std::vector<uint8_t>(text.begin(), text.end())};
  value.data.push_back(0);
  return value;
}

}  // namespace

Value Value::sz(std::string_view text) {
  return text_value(REG_SZ, text);
}

Value Value::expand_sz(std::string_view text) {
  return text_value(REG_EXPAND_SZ, text);
}

Value Value::binary(std::vector<uint8_t> bytes) {
  return Value{REG_BINARY, std::move(bytes)};
}

// Low byte first: 0x12345678 becomes {0x78, 0x56, 0x34, 0x12}.
Value Value::dword(uint32_t number) {
  return Value{REG_DWORD,
               {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}};
}

// {"a", "bc"} gives a 0 b c 0 0; an empty list gives only the closing zero.
Value Value::multi_sz(const std::vector<std::string>& texts) {
  Value value{REG_MULTI_SZ, {}};
  for (const std::string& text : texts) {
    value.data.insert(value.data.end(), text.begin(), text.end());
    value.data.push_back(0);
  }
  value.data.push_back(0);
  return value;
}

std::string Value::as_string() const {
  std::string text(data.begin(), data.end());
  // Without a zero byte, find gives npos and the whole data is kept.
  return text.substr(0, text.find('\0'));
}

std::optional<uint32_t> Value::as_dword() const {
  if (data.size() != 4)
    return std::nullopt;
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
         uint32_t{data[3]} << 24;
}

// For a 0 b c 0 0 the first zero closes "a", the next closes "bc", and a zero met with nothing
// pending ends the loop.
std::vector<std::string> Value::as_multi_sz() const {
  std::vector<std::string> texts;
  std::string current;
  for (uint8_t byte : data) {
    if (byte != 0) {
      current.push_back(static_cast<char>(byte));
    } else if (current.empty()) {
      break;  // the closing zero
    } else {
      texts.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty())
    texts.push_back(std::move(current));  // unterminated last string
  return texts;
}

}  // namespace platform::registry
