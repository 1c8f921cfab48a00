/*
 * Probes a registry root by enumerating its first subkey: success, or a root with no subkeys,
 * means it reads; any other status becomes failure text naming the store that failed.
 */
#include "tools/osprey/registry_problem.h"

#include "platform/registry/failure_text.h"
#include "platform/registry/registry.h"

namespace osprey::tool {

namespace reg = platform::registry;

std::optional<std::string> registry_read_problem(reg::Root root) {
  reg::Registry& registry = reg::current();
  std::string name;
  const reg::LSTATUS status = registry.enum_key(reg::predefined_key(root), 0, &name);
  if (status == reg::ERROR_SUCCESS || status == reg::ERROR_NO_MORE_ITEMS)
    return std::nullopt;
  return reg::failure_text(status, registry.failed_store());
}

}  // namespace osprey::tool
