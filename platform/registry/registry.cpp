#include "platform/registry/registry.h"

#include <atomic>

namespace platform::registry {

class Registry::Store {};

Registry::Registry(const std::string& path, RegistryOptions /*options*/) : path_(path) {}
Registry::~Registry() = default;

LSTATUS Registry::status() const {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::open_key(const Key&, std::string_view, uint32_t, Key*) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::create_key(const Key&, std::string_view, uint32_t, uint32_t, Key*, uint32_t*) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::delete_key(const Key&, std::string_view) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::enum_key(const Key&, uint32_t, std::string*, std::size_t) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::set_value(const Key&, std::string_view, const Value&) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::query_value(const Key&, std::string_view, Value*) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::enum_value(const Key&, uint32_t, std::string*, Value*) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::delete_value(const Key&, std::string_view) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::get_security(const Key&, KeySecurity*) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::set_owner(const Key&, std::string_view) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::set_dacl(const Key&, const std::optional<Acl>&) {
  return ERROR_REGISTRY_IO_FAILED;
}
LSTATUS Registry::key_path(const Key&, std::string*) {
  return ERROR_REGISTRY_IO_FAILED;
}

std::string default_registry_path() {
  return "/var/lib/qrt/registry.db";
}

namespace {
std::atomic<Registry*>& installed() {
  static std::atomic<Registry*> registry{nullptr};
  return registry;
}
}  // namespace

Registry& current() {
  Registry* registry = installed().load();
  if (registry != nullptr)
    return *registry;
  static Registry process_registry(default_registry_path());
  return process_registry;
}

ScopedRegistry::ScopedRegistry(Registry& registry) : previous_(installed().exchange(&registry)) {}
ScopedRegistry::~ScopedRegistry() {
  installed().store(previous_);
}

}  // namespace platform::registry
