#pragma once
// Where a command writes what it produced. A regular file (or a new name) is
// written through a temporary file created exclusively in the same folder and
// renamed over the name only once everything was written, so a failure never
// leaves a file that looks whole. An existing FIFO or character device is
// written in place; "-" is standard output. Nothing else is ever replaced: a
// symbolic link at the name is refused, not followed, and so are folders,
// block devices and sockets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/replacement_file.h"

namespace platform::files {

class OutputFile {
 public:
  // Null with `error` telling why.
  static std::unique_ptr<OutputFile> open(const std::string& path, std::string& error);
  // Without a commit the temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // All bytes or false with `error`.
  bool write(const uint8_t* data, size_t length, std::string& error);
  // Finishes the output: the temporary file is flushed to disk and renamed
  // over the name.
  bool commit(std::string& error);

  bool is_standard_output() const { return kind_ == Kind::kStandardOutput; }

 private:
  enum class Kind { kStandardOutput, kInPlace, kReplaced };
  OutputFile(Kind kind, int fd, std::string path,
             std::unique_ptr<ReplacementFile> replacement = nullptr)
      : kind_(kind), fd_(fd), path_(std::move(path)), replacement_(std::move(replacement)) {}

  Kind kind_;
  int fd_;  // kStandardOutput and kInPlace
  std::string path_;
  std::unique_ptr<ReplacementFile> replacement_;  // kReplaced
};

}  // namespace platform::files
