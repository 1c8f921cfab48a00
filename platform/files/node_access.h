#pragma once
// Whether this process may open a device node for writing.

#include <string>

namespace platform::files {

enum class NodeAccess {
  kMissing,   // no such node
  kWritable,  // may be opened for reading and writing
  kDenied,    // there, but permissions forbid it
};

NodeAccess node_access(const std::string& path);

}  // namespace platform::files
