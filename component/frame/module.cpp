/*
 * Keeps the module-wide counts as atomics, so objects on any thread can change them without a
 * lock. It also owns the single enumeration mutex that every EnumerationLock uses.
 */
#include "component/frame/module.h"

#include <atomic>

#include "platform/files/dynamic_library.h"

namespace osprey::frame {
namespace {

std::atomic<int32_t> object_count{0};
std::atomic<int32_t> lock_count{0};

// Constructed when the library is loaded and destroyed when it is unloaded.
std::recursive_timed_mutex module_enumeration_mutex;

}  // namespace

void count_object_created() {
  object_count.fetch_add(1);
}

void count_object_destroyed() {
  object_count.fetch_sub(1);
}

void count_server_lock(bool lock) {
  if (lock)
    lock_count.fetch_add(1);
  else
    lock_count.fetch_sub(1);
}

bool module_can_unload() {
  return object_count.load() == 0 && lock_count.load() == 0;
}

std::recursive_timed_mutex& enumeration_mutex() {
  return module_enumeration_mutex;
}

std::string module_path() {
  // Using the address of this very function makes the lookup find the library holding this code
  // rather than the program.
  return platform::files::module_path_of(reinterpret_cast<const void*>(&module_path));
}

}  // namespace osprey::frame
