/*
 * Keeps one process-wide notification source behind a mutex and hands registrations to it, falling
 * back to a udev monitor when none is installed. ScopedSource swaps a source in and restores the
 * previous one when destroyed.
 */
#include "platform/devnotify/devnotify.h"

#include "platform/devnotify/udev_monitor.h"

namespace platform::devnotify {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<Source> source;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::shared_ptr<Source> exchange_source(std::shared_ptr<Source> source) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.source.swap(source);
  return source;
}

}  // namespace

std::unique_ptr<Monitor> register_usb_device_notification() {
  std::shared_ptr<Source> source;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Copied under the lock and used after it, so registration runs without the registry mutex and
    // a source replaced meanwhile stays alive until it returns.
    source = r.source;
  }
  if (source)
    return source->register_usb_devices();
  return open_udev_usb_monitor();
}

uint32_t event_code_for_action(std::string_view action) {
  if (action == "add")
    return kDeviceArrival;
  if (action == "remove")
    return kDeviceRemoveComplete;
  return kDevNodesChanged;
}

void set_source(std::shared_ptr<Source> source) {
  exchange_source(std::move(source));
}

ScopedSource::ScopedSource(std::shared_ptr<Source> source)
    : previous_(exchange_source(std::move(source))) {}

ScopedSource::~ScopedSource() {
  exchange_source(std::move(previous_));
}

}  // namespace platform::devnotify
