#pragma once
// Result codes, value types, access rights and options of the registry, with
// the values the platform gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

using LSTATUS = int32_t;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_WRITE_PROTECT = 19;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
constexpr LSTATUS ERROR_BUSY = 170;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;
constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;
constexpr LSTATUS ERROR_CHILD_MUST_BE_VOLATILE = 1021;
constexpr LSTATUS ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr LSTATUS ERROR_INVALID_OWNER = 1307;
constexpr LSTATUS ERROR_NO_SUCH_PRIVILEGE = 1313;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

// Key options and create dispositions.
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0x0;
constexpr uint32_t REG_OPTION_VOLATILE = 0x1;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Access rights on a key.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t DELETE = 0x00010000;
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t WRITE_DAC = 0x00040000;
constexpr uint32_t WRITE_OWNER = 0x00080000;
constexpr uint32_t KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr uint32_t KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_READ = 0x80000000;

// A typed value. Strings are UTF-8 and stored with their terminating zero, as
// a narrow-string caller writes them; a multi-string is a run of
// zero-terminated strings closed by one more zero.
struct Value {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;

  static Value sz(std::string_view text);
  static Value expand_sz(std::string_view text);
  static Value binary(std::vector<uint8_t> bytes);
  static Value dword(uint32_t number);
  static Value multi_sz(const std::vector<std::string>& texts);

  // The text up to the first zero (string types).
  std::string as_string() const;
  // Little-endian; nullopt unless the data is 4 bytes long.
  std::optional<uint32_t> as_dword() const;
  std::vector<std::string> as_multi_sz() const;

  bool operator==(const Value&) const = default;
};

}  // namespace platform::registry
