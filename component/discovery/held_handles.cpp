#include "component/discovery/held_handles.h"

#include <climits>
#include <mutex>
#include <set>

namespace osprey::discovery {
namespace {

using platform::devices::Handle;

// The standard streams are never the component's, even when a caller closed
// one and a disk was opened under its number.
constexpr intptr_t kFirstOwnDescriptor = 3;

struct Held {
  std::mutex mutex;
  std::set<Handle> handles;
};

Held& held() {
  static Held instance;
  return instance;
}

bool may_hold(Handle handle) {
  const auto value = reinterpret_cast<intptr_t>(handle);
  return value >= kFirstOwnDescriptor && value <= INT_MAX;
}

}  // namespace

void hold_handle(Handle handle) {
  if (!may_hold(handle))
    return;
  std::lock_guard guard(held().mutex);
  held().handles.insert(handle);
}

bool close_held_handle(platform::devices::Backend& backend, Handle handle) {
  {
    std::lock_guard guard(held().mutex);
    if (held().handles.erase(handle) == 0)
      return false;
  }
  backend.close(handle);
  return true;
}

bool holds_handle(Handle handle) {
  std::lock_guard guard(held().mutex);
  return held().handles.contains(handle);
}

}  // namespace osprey::discovery
