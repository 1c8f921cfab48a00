/*
 * Builds the list of absolute paths where a library given by bare file name may be found, in the
 * loader's order. library_candidates() collects folders from LD_LIBRARY_PATH and from the loader's
 * own search list for this program, joins each with the name, appends the paths the loader's cache
 * file gives for that name, and keeps only those naming an existing regular file. Every folder and
 * path goes through add_absolute(), so relative and empty entries never reach the list.
 */
#include "platform/files/library_search.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/files/files.h"

namespace platform::files {
namespace {

constexpr char kCacheFile[] = "/etc/ld.so.cache";
constexpr char kCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kCacheHeaderBytes = 48;
constexpr size_t kCacheEntryBytes = 24;
constexpr size_t kCacheCountOffset = 20;
// A cache larger than 64 MiB is not read at all.
constexpr std::streamsize kMaxCacheBytes = 64 << 20;

void add_absolute(std::vector<std::string>& folders, const std::string& folder) {
  if (!folder.empty() && folder.front() == '/')
    folders.push_back(folder);
}

// The loader separates elements with ':' or ';'.
void add_path_list(std::vector<std::string>& folders, const char* list) {
  if (list == nullptr)
    return;
  std::string element;
  // Example: "/a::b;/c" yields "/a" and "/c"; the empty element and the relative "b" are dropped
  // by add_absolute().
  for (const char* c = list;; ++c) {
    if (*c == ':' || *c == ';' || *c == '\0') {
      add_absolute(folders, element);
      element.clear();
      if (*c == '\0')
        return;
    } else {
      element += *c;
    }
  }
}

// The search list the loader reports for the program's own dependencies.
void add_loader_folders(std::vector<std::string>& folders) {
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (program == nullptr)
    return;
  Dl_serinfo size{};
  // Two calls, as dlinfo requires: the first reports only the buffer size and entry count, which
  // must be stored in the buffer before the second call fills it.
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(
        static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
    if (info) {
      info->dls_size = size.dls_size;
      info->dls_cnt = size.dls_cnt;
      if (dlinfo(program, RTLD_DI_SERINFO, info.get()) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i)
          add_absolute(folders, info->dls_serpath[i].dls_name);
      }
    }
  }
  dlclose(program);
}

uint32_t little32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Paths the loader's cache (the current format) gives for `name`.
void add_cached_paths(std::vector<std::string>& paths, const std::string& name) {
  std::ifstream file(kCacheFile, std::ios::binary | std::ios::ate);
  if (!file)
    return;
  const std::streamsize size = file.tellg();
  if (size < static_cast<std::streamsize>(kCacheHeaderBytes) || size > kMaxCacheBytes)
    return;
  std::string cache(static_cast<size_t>(size), '\0');
  if (!file.seekg(0) || !file.read(cache.data(), size) ||
      cache.compare(0, std::strlen(kCacheMagic), kCacheMagic) != 0)
    return;
  const uint64_t count = little32(cache, kCacheCountOffset);
  // The count is capped so that every 24-byte entry lies inside the file; reading four bytes at
  // entry + 8 then never passes the end.
  if (count > (cache.size() - kCacheHeaderBytes) / kCacheEntryBytes)
    return;
  const auto text_at = [&](uint32_t offset) -> std::string {
    if (offset >= cache.size())
      return {};
    const size_t end = cache.find('\0', offset);
    return end == std::string::npos ? std::string() : cache.substr(offset, end - offset);
  };
  // An entry matches when the string at the offset stored at entry + 4 equals name; the string at
  // the offset stored at entry + 8 is the path taken.
  for (uint64_t i = 0; i < count; ++i) {
    const size_t entry = kCacheHeaderBytes + i * kCacheEntryBytes;
    if (text_at(little32(cache, entry + 4)) == name)
      add_absolute(paths, text_at(little32(cache, entry + 8)));
  }
}

}  // namespace

std::vector<std::string> library_candidates(const std::string& name) {
  std::vector<std::string> folders;
  add_path_list(folders, std::getenv("LD_LIBRARY_PATH"));
  add_loader_folders(folders);
  std::vector<std::string> paths;
  for (const std::string& folder : folders)
    paths.push_back(folder + "/" + name);
  add_cached_paths(paths, name);
  std::vector<std::string> existing;
  for (const std::string& path : paths) {
    if (file_exists(path))
      existing.push_back(path);
  }
  return existing;
}

}  // namespace platform::files
