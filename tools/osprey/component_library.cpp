/*
 * Finds and loads the component library. library_beside_program resolves the running program
 * through /proc/self/exe and tries two lib folders relative to its bin folder, and
 * default_library_path applies that to the configured library file name. ComponentLibrary::load
 * turns an empty path into that default, makes it absolute, loads it and wraps it; load and entry
 * write one line to standard error on each failure and return null, so callers only check the
 * result.
 */
#include "tools/osprey/component_library.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace osprey::tool {
namespace {

std::string real_path(const std::string& path) {
  // realpath with a null buffer allocates the result with malloc, hence std::free as the deleter;
  // a path that cannot be resolved gives null and so an empty string.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string library_beside_program(const std::string& name) {
  std::string program = real_path("/proc/self/exe");
  if (program.empty())
    return {};
  std::filesystem::path bindir = std::filesystem::path(program).parent_path();
  // OSPREY_LIBDIR_FROM_BINDIR is tried before "../lib"; an empty result from absolute_path_of
  // moves on to the next folder, and the first one found wins.
  for (const char* libdir : {OSPREY_LIBDIR_FROM_BINDIR, "../lib"}) {
    std::string candidate = platform::files::absolute_path_of((bindir / libdir / name).string());
    if (!candidate.empty())
      return candidate;
  }
  return {};
}

std::string default_library_path() {
  return library_beside_program(OSPREY_LIBRARY_FILE);
}

std::unique_ptr<ComponentLibrary> ComponentLibrary::load(const std::string& path) {
  const std::string given = path.empty() ? default_library_path() : path;
  if (given.empty()) {
    std::fprintf(stderr,
                 "osprey: no libosprey.so found beside this program; install it there or name "
                 "the library where the command takes one\n");
    return nullptr;
  }
  // Only the absolute form reaches the loader, so a relative or bare name never goes through its
  // search path.
  const std::string absolute = platform::files::absolute_path_of(given);
  if (absolute.empty()) {
    std::fprintf(stderr, "osprey: %s: no such library file\n", given.c_str());
    return nullptr;
  }
  platform::files::DynamicLibrary library = platform::files::DynamicLibrary::load(absolute, {});
  if (!library.loaded()) {
    std::fprintf(stderr, "osprey: cannot load %s: %s\n", absolute.c_str(),
                 library.message().c_str());
    return nullptr;
  }
  return std::unique_ptr<ComponentLibrary>(new ComponentLibrary(absolute, std::move(library)));
}

void* ComponentLibrary::entry(const char* name) const {
  void* function = library_.symbol(name);
  if (function == nullptr)
    std::fprintf(stderr, "osprey: %s has no entry point %s; is it an in-process server?\n",
                 path_.c_str(), name);
  return function;
}

}  // namespace osprey::tool
