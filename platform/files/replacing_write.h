#pragma once
// Writes a whole file through a temporary file beside it, renamed over the
// name: readers see the old or the new content, never a part. A link at the
// name is replaced, not followed; a name that is not a regular file (folder,
// device, pipe) is left alone.

#include <cstdint>
#include <span>
#include <string>

namespace platform::files {

bool replace_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace platform::files
