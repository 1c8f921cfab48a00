/*
 * Classifies a device node with access(2) for reading and writing: missing, usable, or present but
 * denied.
 */
#include "platform/files/node_access.h"

#include <unistd.h>

#include <cerrno>

namespace platform::files {

NodeAccess node_access(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0)
    return NodeAccess::kWritable;
  return errno == ENOENT || errno == ENOTDIR ? NodeAccess::kMissing : NodeAccess::kDenied;
}

}  // namespace platform::files
