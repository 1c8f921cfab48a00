#include "platform/registry/store_location.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/user_folders.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";
constexpr const char* kSystemStore = "/var/lib/qrt/registry.db";
constexpr const char* kStoreInDataFolder = "/qrt/registry.db";

std::atomic<Registry*>& installed() {
  static std::atomic<Registry*> registry{nullptr};
  return registry;
}

std::string store_path() {
  const char* path = std::getenv("QRT_REGISTRY");
  return path != nullptr && path[0] != '\0' ? std::string(path) : default_registry_path();
}

}  // namespace

std::string read_boot_id() {
  std::ifstream file(kBootIdFile);
  std::string id;
  std::getline(file, id);
  return id.empty() ? "unknown" : id;
}

void prepare_folder(const std::string& path) {
  if (path.empty() || path == ":memory:")
    return;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty())
    return;
  std::error_code ignored;  // opening the store reports the failure
  std::filesystem::create_directories(folder, ignored);
}

std::string default_registry_path() {
  return default_registry_path_for(geteuid() == 0);
}

std::string default_registry_path_for(bool root) {
  if (root)
    return kSystemStore;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/')
    return std::string(data) + kStoreInDataFolder;
  return files::home_folder() + "/.local/share" + kStoreInDataFolder;
}

Registry& current() {
  Registry* registry = installed().load();
  if (registry != nullptr)
    return *registry;
  static Registry process_registry(store_path());
  return process_registry;
}

ScopedRegistry::ScopedRegistry(Registry& registry) : previous_(installed().exchange(&registry)) {}

ScopedRegistry::~ScopedRegistry() {
  installed().store(previous_);
}

}  // namespace platform::registry
