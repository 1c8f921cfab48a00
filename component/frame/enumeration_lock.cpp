#include "component/frame/enumeration_lock.h"

#include "platform/clock/clock.h"

namespace osprey::frame {
namespace {

constexpr uint32_t kRetryMs = 10;

}  // namespace

EnumerationLock::EnumerationLock() : owned_(true) {
  enumeration_mutex().lock();
}

// The wait runs on the platform clock, so a virtual clock takes no real time.
EnumerationLock::EnumerationLock(uint32_t milliseconds) {
  const uint64_t start = platform::clock::monotonic_ms();
  while (!(owned_ = enumeration_mutex().try_lock())) {
    if (platform::clock::monotonic_ms() - start >= milliseconds)
      break;
    platform::clock::sleep_ms(kRetryMs);
  }
}

EnumerationLock::~EnumerationLock() {
  if (owned_)
    enumeration_mutex().unlock();
}

}  // namespace osprey::frame
