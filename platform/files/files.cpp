#include "platform/files/files.h"

#include <sys/stat.h>
#include <cstdio>
#include <memory>

namespace platform::files {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path, size_t max_bytes) {
  File file(std::fopen(path.c_str(), "rbe"));
  if (!file)
    return std::nullopt;
  std::vector<uint8_t> bytes(max_bytes);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (got < bytes.size() && std::ferror(file.get()))
    return std::nullopt;
  bytes.resize(got);
  return bytes;
}

bool write_file(const std::string& path, std::span<const uint8_t> bytes) {
  File file(std::fopen(path.c_str(), "wbe"));
  if (!file)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok)
    std::remove(path.c_str());
  return ok;
}

}  // namespace platform::files
