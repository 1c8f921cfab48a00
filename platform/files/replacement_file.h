#pragma once
// A new file that takes the place of a name only once it is whole: created
// exclusively beside the name (O_EXCL|O_NOFOLLOW, so nothing planted there is
// opened), written, flushed to disk and renamed over the name. Readers see
// the old content or the new, never a part. Until the commit, and when any
// step fails, the name keeps what it had and the temporary file is removed.
// What is at the name is never followed, and never replaced unless it is a
// regular file (or, when asked for, a link). A replaced file keeps its
// permissions.

#include <cstdint>
#include <span>
#include <string>

#include "platform/files/files.h"

namespace platform::files {

class ReplacementFile {
 public:
  enum class LinkAtName { kRefuse, kReplace };

  // Looks at what is at `path` and creates the temporary file.
  explicit ReplacementFile(std::string path, LinkAtName link = LinkAtName::kRefuse);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The whole job in one call.
  static FileOutcome write_whole(const std::string& path, std::span<const uint8_t> bytes,
                                 LinkAtName link = LinkAtName::kRefuse);

  // The first failure so far; once a step failed, every later one fails
  // with it. Right after construction: `kind` set when the name holds
  // something that is never replaced, else the errno of the failed step.
  const FileOutcome& status() const { return status_; }
  // The temporary file (the last name tried when none could be created).
  const std::string& temporary() const { return temporary_; }

  FileOutcome write(std::span<const uint8_t> bytes);
  // Flushes the file to disk and closes it, so a late write error shows here.
  FileOutcome finish();
  // Finishes when that was not done, then renames the file over the name.
  FileOutcome commit();

 private:
  FileOutcome create(LinkAtName link);
  const FileOutcome& fail(FileOutcome outcome);

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool pending_ = false;  // the temporary file is ours to rename or remove
  FileOutcome status_;
};

}  // namespace platform::files
