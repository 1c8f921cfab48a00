#pragma once
// Whole-file reads and writes for the algorithms. Paths are bytes.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/descriptor.h"

namespace platform::files {

// How an attempt to use a file ended, with the cause when it failed.
struct FileOutcome {
  int error = 0;          // errno of the failed step
  const char* kind = "";  // set when the path names something other than a regular file
  bool ok() const { return error == 0 && *kind == '\0'; }
  explicit operator bool() const { return ok(); }
  // "permission denied", "a FIFO, not a regular file"; empty when ok.
  std::string describe() const;
};

// Opens `path` with open(2)'s `flags` (O_CLOEXEC and O_NOCTTY added) and
// keeps it only when it is a regular file. The open never waits: a FIFO or
// a device at the name is refused at once, never waited on. Invalid (-1)
// with the cause in `outcome` otherwise.
Descriptor open_regular_file(const std::string& path, int flags, FileOutcome& outcome,
                             mode_t mode = 0);

// A regular file (a link to one counts).
bool file_exists(const std::string& path);

// Whether `path` names a regular file that this process may read, and if
// not, why.
FileOutcome inspect_regular_file(const std::string& path);

// At most `max_bytes` from the start of a regular file; nothing when it
// cannot be opened or read, or is something else (a FIFO is refused at once,
// never waited on). `outcome`, when given, tells why.
std::optional<std::vector<uint8_t>> read_file(const std::string& path, size_t max_bytes,
                                              FileOutcome* outcome = nullptr);

// The same for the entry `name` of `folder`, never through a link: `name`
// is one file name, not a path, and a symbolic link there is refused.
std::optional<std::vector<uint8_t>> read_file_in_folder(const std::string& folder,
                                                        const std::string& name, size_t max_bytes,
                                                        FileOutcome* outcome = nullptr);

// Replaces `path` with the bytes through a ReplacementFile
// (platform/files/replacement_file.h): a failure leaves what was there as it
// was. A link at `path` is replaced, never followed; anything else that is
// not a regular file is never replaced.
FileOutcome write_file(const std::string& path, std::span<const uint8_t> bytes);

// The same, but a symbolic link at `path` is refused as well.
bool replace_file(const std::string& path, std::span<const uint8_t> bytes);

// Appends `bytes` to a regular file (created 0644 when missing) with one
// write in append mode, so concurrent appenders and a killed process never
// leave part of a record; a short write is cut off again. A link at `path`
// is not followed.
FileOutcome append_record(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace platform::files
