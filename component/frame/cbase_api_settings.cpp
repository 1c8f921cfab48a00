// Settings that last for the life of the object, and the call check.

#include <new>

#include "component/frame/cbase_api.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace osprey::frame {
namespace {

constexpr BYTE kLinkTestAsk = 0x55;
constexpr BYTE kLinkTestAnswer = 0xAA;

}  // namespace

int32_t CBaseAPI::DisableProductFilter() {
  platform::trace::debug("DisableProductFilter()");
  product_filter_off_ = 1;
  return 1;
}

int32_t CBaseAPI::LinkTest(BYTE* value) {
  platform::trace::debug("LinkTest()");
  if (value == nullptr || *value != kLinkTestAsk)
    return 0;
  *value = kLinkTestAnswer;
  return 1;
}

int32_t CBaseAPI::SetDebugDmpFilePathSS(const char16_t* path) {
  platform::trace::debug("SetDebugDmpFilePathSS()");
  // A null path clears the setting: the production steps then write no files.
  if (path == nullptr) {
    dump_path_.reset();
    return 1;
  }
  try {
    dump_path_ = platform::text::from_utf16(path);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int32_t CBaseAPI::ForceInUSB30() {
  platform::trace::debug("ForceInUSB30()");
  port_walk_.usb30_only = 1;
  return 1;
}

int32_t CBaseAPI::ActiveFilterDriver(DWORD mode) {
  platform::trace::debug("ActiveFilterDriver()");
  port_walk_.filter_driver_mode = mode;
  return 1;
}

}  // namespace osprey::frame
