#pragma once
// Whole-file reads and writes for the algorithms. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::files {

bool file_exists(const std::string& path);

// At most `max_bytes` from the start of the file; nothing when it cannot be
// opened or read.
std::optional<std::vector<uint8_t>> read_file(const std::string& path, size_t max_bytes);

// Creates or truncates the file and writes all bytes; false on any failure
// (a partly written file is removed).
bool write_file(const std::string& path, std::span<const uint8_t> bytes);

// Writes a new file beside `path` and renames it over `path`, so readers see
// the old or the new content whole. Refuses a path that is too long or that
// names anything but a regular file (a symbolic link is not followed).
bool replace_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace platform::files
