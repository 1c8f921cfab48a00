#include "tools/osprey/server_registration.h"

#include <cstdio>

#include "osprey.h"
#include "tools/osprey/component_library.h"
#include "tools/osprey/exit_status.h"

namespace osprey::tool {

int run_server_registration(bool unregister, const std::optional<std::string>& library) {
  const char* entry_name = unregister ? OSPREY_UNREGISTER_SERVER : OSPREY_REGISTER_SERVER;
  std::unique_ptr<ComponentLibrary> loaded = ComponentLibrary::load(library.value_or(""));
  if (!loaded)
    return kExitCannotLoad;
  auto entry = reinterpret_cast<DllRegisterServerFn>(loaded->entry(entry_name));
  if (entry == nullptr)
    return kExitCannotLoad;
  HRESULT result = entry();
  if (FAILED(result)) {
    std::fprintf(stderr,
                 "osprey: %s in %s failed with 0x%08X; check that the registry file is "
                 "writable (QRT_REGISTRY)\n",
                 entry_name, loaded->path().c_str(), static_cast<unsigned>(result));
    return kExitFailed;
  }
  std::printf("%s in %s succeeded.\n", entry_name, loaded->path().c_str());
  return kExitOk;
}

}  // namespace osprey::tool
