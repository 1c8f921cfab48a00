#include "platform/registry/reg_query.h"

namespace platform::registry {

LSTATUS render_reg_query(Registry&, std::string_view, bool, std::string* out) {
  out->clear();
  return ERROR_REGISTRY_IO_FAILED;
}

}  // namespace platform::registry
