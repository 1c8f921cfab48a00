#pragma once
// Notifications of USB devices arriving and going away.
//
// A Monitor is one registration. Its descriptor becomes readable while
// events wait; the owner's event loop watches it and then calls
// read_pending(), on its own thread. The Linux source is a udev monitor on
// whole USB devices; tests and the simulation install a source of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::devnotify {

// Event codes, as the dialog knows them.
inline constexpr uint32_t kDeviceArrival = 0x8000;
inline constexpr uint32_t kDeviceRemoveComplete = 0x8004;
// Any other change of a device (udev "change", "bind", "unbind", "move", ...).
inline constexpr uint32_t kDevNodesChanged = 0x0007;

struct Event {
  uint32_t code = 0;
  uintptr_t data = 0;  // source-specific number (the udev sequence number)
};

class Monitor {
 public:
  virtual ~Monitor() = default;
  // Readable while events wait.
  virtual int fd() const = 0;
  // Every event that waits; never blocks.
  virtual std::vector<Event> read_pending() = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  // Null when the registration failed.
  virtual std::unique_ptr<Monitor> register_usb_devices() = 0;
};

// Registers with the source in force: the installed one, else udev.
std::unique_ptr<Monitor> register_usb_device_notification();

// The event code of a udev action.
uint32_t event_code_for_action(std::string_view action);

// Replaces the source for the process (the simulation); null returns to udev.
void set_source(std::shared_ptr<Source> source);

// Installs a source for the life of the scope (tests).
class ScopedSource {
 public:
  explicit ScopedSource(std::shared_ptr<Source> source);
  ~ScopedSource();
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;

 private:
  std::shared_ptr<Source> previous_;
};

// A source fed by hand: every monitor it registers receives the events
// pushed afterwards. Its descriptors are real, so an event loop can watch
// them. Can be told to refuse registrations.
class QueueSource final : public Source {
 public:
  QueueSource();
  ~QueueSource() override;

  std::unique_ptr<Monitor> register_usb_devices() override;
  void push(Event event);
  void fail_registrations(bool fail);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::devnotify
