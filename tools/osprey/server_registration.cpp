/*
 * Loads the component library, looks up its register or unregister entry point, calls it, and
 * reports which registry root and file took the change. A failure message ends with store_problem,
 * which gives the read error of the root's registry file if there is one and otherwise asks the
 * user to check write access to that file. A library that cannot be loaded, or one without the
 * entry point, returns kExitCannotLoad; a failed HRESULT returns kExitFailed.
 */
#include "tools/osprey/server_registration.h"

#include <cstdio>
#include <string>

#include "osprey.h"
#include "platform/registry/key_path.h"
#include "platform/registry/registry.h"
#include "tools/osprey/component_library.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/registry_problem.h"

namespace osprey::tool {
namespace {

namespace reg = platform::registry;

// Why the registry file of `root` could not take the change, as far as a
// read of it tells.
std::string store_problem(reg::Root root) {
  return registry_read_problem(root).value_or("check that the registry file " +
                                              reg::current().store_path(root) +
                                              " can be written by this user");
}

}  // namespace

int run_server_registration(bool unregister, const std::optional<std::string>& library) {
  const char* entry_name = unregister ? OSPREY_UNREGISTER_SERVER : OSPREY_REGISTER_SERVER;
  // When no library is given, an empty path is passed to ComponentLibrary::load.
  std::unique_ptr<ComponentLibrary> loaded = ComponentLibrary::load(library.value_or(""));
  if (!loaded)
    return kExitCannotLoad;
  auto entry = reinterpret_cast<DllRegisterServerFn>(loaded->entry(entry_name));
  if (entry == nullptr)
    return kExitCannotLoad;
  // The component registers as this tool would: system-wide as root.
  const reg::Root root = reg::registration_root();
  const std::string root_text(reg::root_name(root));
  HRESULT result = entry();
  if (FAILED(result)) {
    // The HRESULT is printed as eight hex digits, along with the root that could not be changed
    // and the likely cause in its file.
    std::fprintf(stderr, "osprey: %s in %s failed with 0x%08X: the class could not be %s %s: %s\n",
                 entry_name, loaded->path().c_str(), static_cast<unsigned>(result),
                 unregister ? "removed from" : "written to", root_text.c_str(),
                 store_problem(root).c_str());
    return kExitFailed;
  }
  std::printf("%s in %s succeeded.\n", entry_name, loaded->path().c_str());
  const std::string& store = reg::current().store_path(root);
  // The success message depends on the direction and on whether the root is machine-wide or
  // per-user.
  if (unregister)
    std::printf("The class is no longer registered in %s (registry file %s).\n", root_text.c_str(),
                store.c_str());
  else if (root == reg::Root::kLocalMachine)
    std::printf("Registered in %s for every user (registry file %s).\n", root_text.c_str(),
                store.c_str());
  else
    std::printf(
        "Registered in %s for this user only (registry file %s); run as root to register for "
        "every user.\n",
        root_text.c_str(), store.c_str());
  return kExitOk;
}

}  // namespace osprey::tool
