/*
 * Checks two things. First, how udev action strings map to event codes. Second, how the Monitor
 * from register_usb_device_notification reports events. While a QueueSource is installed through
 * ScopedSource, each pushed event makes the monitor's descriptor readable. read_pending then hands
 * the events back in push order and leaves the descriptor quiet again. A source set to refuse
 * registrations makes registration return null. With no queue source installed, the monitor comes
 * from a udev netlink socket. If that socket is missing, that test is skipped.
 */
#include "platform/devnotify/devnotify.h"

#include <poll.h>

#include <gtest/gtest.h>

namespace platform::devnotify {
namespace {

// Polls with a zero timeout so the check never blocks. It is true only when poll reports one ready
// descriptor and POLLIN is among its events.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(DevNotify, UdevActionsMapToEventCodes) {
  struct Case {
    const char* action;
    uint32_t code;
  } cases[] = {{"add", kDeviceArrival},      {"remove", kDeviceRemoveComplete},
               {"change", kDevNodesChanged}, {"bind", kDevNodesChanged},
               {"unbind", kDevNodesChanged}, {"", kDevNodesChanged}};
  // Every action other than "add" and "remove" maps to kDevNodesChanged, including "bind",
  // "unbind" and the empty string.
  for (const Case& c : cases)
    EXPECT_EQ(event_code_for_action(c.action), c.code) << c.action;
}

TEST(DevNotify, QueueSourceSignalsThroughItsDescriptorUntilRead) {
  auto source = std::make_shared<QueueSource>();
  ScopedSource scoped(source);
  std::unique_ptr<Monitor> monitor = register_usb_device_notification();
  ASSERT_NE(monitor, nullptr);
  EXPECT_FALSE(readable(monitor->fd()));
  EXPECT_TRUE(monitor->read_pending().empty());

  source->push({kDeviceArrival, 7});
  source->push({kDeviceRemoveComplete, 8});
  // Two pushes leave the descriptor readable once. A single read_pending call must return both
  // events.
  EXPECT_TRUE(readable(monitor->fd()));
  std::vector<Event> events = monitor->read_pending();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, kDeviceArrival);
  EXPECT_EQ(events[0].data, 7u);
  EXPECT_EQ(events[1].code, kDeviceRemoveComplete);
  // Draining the queue must also clear the readiness, or a poll loop would spin on an empty
  // monitor.
  EXPECT_FALSE(readable(monitor->fd()));
}

TEST(DevNotify, RefusedRegistrationGivesNoMonitor) {
  auto source = std::make_shared<QueueSource>();
  ScopedSource scoped(source);
  source->fail_registrations(true);
  EXPECT_EQ(register_usb_device_notification(), nullptr);
}

TEST(DevNotify, UdevMonitorReadsWithoutBlocking) {
  std::unique_ptr<Monitor> monitor = register_usb_device_notification();
  if (!monitor)
    GTEST_SKIP() << "no udev netlink socket here";
  EXPECT_GE(monitor->fd(), 0);
  monitor->read_pending();  // must return at once, events or not
}

}  // namespace
}  // namespace platform::devnotify
