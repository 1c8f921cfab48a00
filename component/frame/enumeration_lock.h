#pragma once
// Holds the module's enumeration mutex for a scope, and releases it only
// when it was obtained.

#include <cstdint>
#include <mutex>

#include "component/frame/module.h"

namespace osprey::frame {

class EnumerationLock {
 public:
  // Waits without limit.
  EnumerationLock();
  // Waits up to `milliseconds` on the platform clock; owns() says whether
  // the mutex was obtained.
  explicit EnumerationLock(uint32_t milliseconds);
  ~EnumerationLock();
  EnumerationLock(const EnumerationLock&) = delete;
  EnumerationLock& operator=(const EnumerationLock&) = delete;

  bool owns() const { return owned_; }

 private:
  bool owned_ = false;
};

}  // namespace osprey::frame
