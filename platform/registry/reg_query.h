#pragma once
// A key rendered the way `reg query KEY [/s]` prints it:
//
//   <blank line>
//   HKEY_CLASSES_ROOT\CLSID\{...}
//       (Default)    REG_SZ    QRT Base API Component
//   <blank line>
//   HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32
//   ...
//
// Each key is a block: a blank line, the key's path, then one line per value
// indented by four blanks as NAME, TYPE and DATA four blanks apart, with
// "(Default)" for the default value. Without `recursive` the subkeys follow as
// path lines of their own after one blank line; with it each subkey is a block
// of its own, depth first. Every line ends in "\n". Data: strings as they
// are, REG_DWORD as "0x%x", REG_BINARY as upper-case hex pairs, REG_MULTI_SZ
// joined with "\0".

#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform::registry {

// ERROR_INVALID_PARAMETER for a path that names no root; otherwise the result
// of opening the key (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED...).
LSTATUS render_reg_query(Registry& registry, std::string_view key_path, bool recursive,
                         std::string* out);

}  // namespace platform::registry
