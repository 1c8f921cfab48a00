/*
 * Builds the udev monitor behind the default notification source: a udev context and a netlink
 * monitor filtered to whole USB devices, each owned by a pointer whose deleter drops udev's
 * reference. Reading drains every waiting device and turns its action and sequence number into an
 * event.
 */
#include "platform/devnotify/udev_monitor.h"

#include <libudev.h>

namespace platform::devnotify {
namespace {

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class UdevMonitor final : public Monitor {
 public:
  UdevMonitor(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor)
      : context_(std::move(context)), monitor_(std::move(monitor)) {}

  int fd() const override { return udev_monitor_get_fd(monitor_.get()); }

  std::vector<Event> read_pending() override {
    std::vector<Event> events;
    // The monitor's socket is non-blocking: receiving stops once it is empty.
    while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) {
      const char* action = udev_device_get_action(device.get());
      // A device without an action is mapped from an empty string, which becomes a generic change.
      events.push_back({event_code_for_action(action ? action : ""),
                        static_cast<uintptr_t>(udev_device_get_seqnum(device.get()))});
    }
    return events;
  }

 private:
  // Declared before monitor_, so the monitor is released before the context it was made from.
  UdevPtr<udev> context_;
  UdevPtr<udev_monitor> monitor_;
};

}  // namespace

std::unique_ptr<Monitor> open_udev_usb_monitor() {
  UdevPtr<udev> context{udev_new()};
  if (!context)
    return nullptr;
  // Events after udev has set up the node, so a device that arrives can be opened.
  UdevPtr<udev_monitor> monitor{udev_monitor_new_from_netlink(context.get(), "udev")};
  if (!monitor)
    return nullptr;
  // The usb_device devtype keeps out the USB interfaces. Any failing step returns null, and the
  // pointers already made release what they hold.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0)
    return nullptr;
  return std::make_unique<UdevMonitor>(std::move(context), std::move(monitor));
}

}  // namespace platform::devnotify
