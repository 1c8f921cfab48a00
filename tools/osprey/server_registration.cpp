#include "tools/osprey/server_registration.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "osprey.h"

namespace osprey::tool {
namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kCannotLoad = 3;

std::string real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

}  // namespace

std::string default_library_path() {
  std::string program = real_path("/proc/self/exe");
  if (program.empty())
    return {};
  fs::path bindir = fs::path(program).parent_path();
  for (const char* libdir : {OSPREY_LIBDIR_FROM_BINDIR, "../lib"}) {
    std::string candidate = real_path((bindir / libdir / "libosprey.so").string());
    if (!candidate.empty())
      return candidate;
  }
  return {};
}

int run_server_registration(bool unregister, const std::optional<std::string>& library) {
  const char* entry_name = unregister ? OSPREY_UNREGISTER_SERVER : OSPREY_REGISTER_SERVER;
  std::string given = library ? *library : default_library_path();
  if (given.empty()) {
    std::fprintf(stderr,
                 "osprey: no libosprey.so found beside this program; name the library: "
                 "osprey %s /path/to/libosprey.so\n",
                 unregister ? "unregister" : "register");
    return kCannotLoad;
  }
  // Only a resolved absolute path is loaded: a bare name would go through the
  // loader's search path.
  std::string path = real_path(given);
  if (path.empty()) {
    std::fprintf(stderr, "osprey: %s: no such library file\n", given.c_str());
    return kCannotLoad;
  }
  std::unique_ptr<void, LibraryCloser> handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    std::fprintf(stderr, "osprey: cannot load %s: %s\n", path.c_str(), dlerror());
    return kCannotLoad;
  }
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle.get(), entry_name));
  if (entry == nullptr) {
    std::fprintf(stderr, "osprey: %s has no entry point %s; is it an in-process server?\n",
                 path.c_str(), entry_name);
    return kCannotLoad;
  }
  HRESULT result = entry();
  if (FAILED(result)) {
    std::fprintf(stderr,
                 "osprey: %s in %s failed with 0x%08X; check that the registry file is "
                 "writable (QRT_REGISTRY)\n",
                 entry_name, path.c_str(), static_cast<unsigned>(result));
    return kFailed;
  }
  std::printf("%s in %s succeeded.\n", entry_name, path.c_str());
  return 0;
}

}  // namespace osprey::tool
