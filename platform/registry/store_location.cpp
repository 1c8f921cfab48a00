/*
 * Decides which store files the process's registry uses and hands out that registry. current()
 * prefers one installed by ScopedRegistry, else builds one on first use from QRT_REGISTRY or from
 * the machine and user paths; ScopedRegistry puts the replaced pointer back, so scopes must end in
 * reverse order of their start.
 */
#include "platform/registry/store_location.h"

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/files/user_folders.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";
constexpr const char* kSystemStore = "/var/lib/qrt/registry.db";
constexpr const char* kStoreInConfigFolder = "/qrt/registry.db";

std::atomic<Registry*>& installed() {
  static std::atomic<Registry*> registry{nullptr};
  return registry;
}

// An empty variable counts as unset, so QRT_REGISTRY= falls back to the two default files.
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::unique_ptr<Registry> process_registry() {
  if (const char* single = variable("QRT_REGISTRY"))
    return std::make_unique<Registry>(std::string(single));
  return std::make_unique<Registry>(default_store_locations());
}

}  // namespace

std::string read_boot_id() {
  std::ifstream file(kBootIdFile);
  std::string id;
  std::getline(file, id);
  return id.empty() ? "unknown" : id;
}

std::string machine_store_path() {
  const char* path = variable("QRT_MACHINE_REGISTRY");
  return path != nullptr ? path : kSystemStore;
}

std::string user_store_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path is taken; an unset, empty or relative value falls back to the home
  // folder.
  if (config != nullptr && config[0] == '/')
    return std::string(config) + kStoreInConfigFolder;
  return files::home_folder() + "/.config" + kStoreInConfigFolder;
}

StoreLocations default_store_locations() {
  return {machine_store_path(), user_store_path()};
}

Registry& current() {
  Registry* registry = installed().load();
  if (registry != nullptr)
    return *registry;
  // Built once, so the environment is read on the first call only; a registry installed later
  // still wins, as it is checked first on every call.
  static std::unique_ptr<Registry> registry_of_process = process_registry();
  return *registry_of_process;
}

ScopedRegistry::ScopedRegistry(Registry& registry) : previous_(installed().exchange(&registry)) {}

ScopedRegistry::~ScopedRegistry() {
  installed().store(previous_);
}

}  // namespace platform::registry
