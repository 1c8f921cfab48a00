/*
 * Chooses the folder for failure dumps and writes dump and record files there. failure_dump_folder
 * is read anew on each write, so a changed setting applies to the next file; both dump writers
 * create the folder with create_private_folder before writing.
 */
#include "component/dumps/failure_dump.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "component/dumps/dump_texts.h"
#include "platform/files/files.h"
#include "platform/files/replacement_file.h"
#include "platform/files/user_folders.h"
#include "platform/trace/trace.h"

namespace osprey::dumps {
namespace {

std::string file_name(std::string name, int number) {
  std::replace(name.begin(), name.end(), '/', '_');
  return name + "_" + std::to_string(number);
}

}  // namespace

std::string failure_dump_folder() {
  // A relative or empty setting is ignored and the user state folder is used.
  const char* setting = std::getenv(texts::kDumpFolderSetting);
  if (setting != nullptr && setting[0] == '/')
    return setting;
  return platform::files::user_state_folder() + texts::kDumpFolderInState;
}

bool write_record_file(const std::string& path, std::span<const uint8_t> bytes) {
  const platform::files::FileOutcome written = platform::files::ReplacementFile::write_whole(
      path, bytes, platform::files::ReplacementFile::LinkAtName::kRefuse);
  if (!written)
    platform::trace::debugf(texts::kRecordWriteFail, path.c_str(), written.describe().c_str());
  return written.ok();
}

int WriteFailureDump(const std::string& name, const uint8_t* first, std::size_t first_length,
                     const uint8_t* second, std::size_t second_length) {
  const std::string folder = failure_dump_folder();
  const bool folder_ready = platform::files::create_private_folder(folder).ok();
  // A null pointer counts as an empty buffer and writes no file; with both absent the result is 1
  // and nothing is written.
  const std::array<std::span<const uint8_t>, 2> buffers = {
      std::span<const uint8_t>(first, first != nullptr ? first_length : 0),
      std::span<const uint8_t>(second, second != nullptr ? second_length : 0)};
  int result = 1;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (buffers[i].empty())
      continue;
    const std::string path = folder + "/" + file_name(name, static_cast<int>(i) + 1);
    // When the folder could not be made, each present buffer fails and is traced.
    if (!folder_ready || !platform::files::write_file(path, buffers[i])) {
      platform::trace::debugf(texts::kDumpWriteFail, path.c_str());
      result = 0;
    }
  }
  return result;
}

int WriteDumpFile(const std::string& name, std::span<const uint8_t> bytes) {
  const std::string path = failure_dump_folder() + "/" + name;
  // The folder is taken up to the last '/', so a subfolder in the name is created; unlike
  // WriteFailureDump, '/' in the name is kept.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!platform::files::create_private_folder(folder) ||
      !platform::files::replace_file(path, bytes)) {
    platform::trace::debugf(texts::kDumpWriteFail, path.c_str());
    return 0;
  }
  return 1;
}

}  // namespace osprey::dumps
