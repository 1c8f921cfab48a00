/*
 * Maps registry status codes to sentences people can read. The store path is named in the texts
 * about the registry file itself, and any code without a text is shown by its number.
 */
#include "platform/registry/failure_text.h"

namespace platform::registry {

std::string failure_text(LSTATUS status, const std::string& store) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return "the key does not exist";
    case ERROR_ACCESS_DENIED:
      return "access is denied";
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      // Both codes get the same text because both come from a key name that does not match the
      // accepted form.
      return "the key name is malformed (a root such as HKLM, then names of at most 255 "
             "characters separated by single backslashes)";
    case ERROR_WRITE_PROTECT:
      return "the registry file " + store + " is read-only for this user";
    case ERROR_REGISTRY_CORRUPT:
      return "the registry file " + store + " is damaged or is not a registry database";
    case ERROR_REGISTRY_IO_FAILED:
      return "the registry file " + store + " cannot be opened or created";
    case ERROR_BUSY:
      return "the registry file " + store + " stayed locked by another program";
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    default:
      // An unknown code still produces a message, with the number in decimal.
      return "registry error " + std::to_string(status);
  }
}

}  // namespace platform::registry
