// "osprey reg ..." with any arguments, against a registry in memory that
// holds a few keys. Arguments are the input split at NUL bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/osprey/registry_commands.h"

namespace reg = platform::registry;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The commands print what they find; only crashes matter here. Standard
  // error stays: the fuzzer and the sanitizers report there.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0')
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  reg::Registry registry(":memory:");
  reg::ScopedRegistry scoped(registry);
  reg::Key key;
  if (registry.create_key(reg::HKEY_CLASSES_ROOT, "CLSID\\{0}\\InprocServer32", 0,
                          reg::KEY_ALL_ACCESS, &key) == reg::ERROR_SUCCESS)
    (void)registry.set_value(key, "", reg::Value::sz("lib.so"));
  (void)osprey::tool::run_reg_command(arguments);
  return 0;
}
