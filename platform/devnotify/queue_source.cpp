#include <fcntl.h>
#include <unistd.h>

#include <deque>

#include "platform/devnotify/devnotify.h"

namespace platform::devnotify {

// One pipe and one queue shared by the source and its monitors; a byte in
// the pipe per waiting event keeps the read end readable.
struct QueueSource::Shared {
  std::mutex mutex;
  std::deque<Event> events;
  int read_fd = -1;
  int write_fd = -1;
  bool fail = false;

  Shared() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~Shared() {
    if (read_fd >= 0)
      ::close(read_fd);
    if (write_fd >= 0)
      ::close(write_fd);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

namespace {

class QueueMonitor final : public Monitor {
 public:
  explicit QueueMonitor(std::shared_ptr<QueueSource::Shared> shared) : shared_(std::move(shared)) {}

  int fd() const override { return shared_->read_fd; }

  std::vector<Event> read_pending() override {
    std::lock_guard lock(shared_->mutex);
    char drain[64];
    while (::read(shared_->read_fd, drain, sizeof drain) > 0) {
    }
    std::vector<Event> events(shared_->events.begin(), shared_->events.end());
    shared_->events.clear();
    return events;
  }

 private:
  std::shared_ptr<QueueSource::Shared> shared_;
};

}  // namespace

QueueSource::QueueSource() : shared_(std::make_shared<Shared>()) {}

QueueSource::~QueueSource() = default;

std::unique_ptr<Monitor> QueueSource::register_usb_devices() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->fail || shared_->read_fd < 0)
    return nullptr;
  return std::make_unique<QueueMonitor>(shared_);
}

void QueueSource::push(Event event) {
  std::lock_guard lock(shared_->mutex);
  shared_->events.push_back(event);
  const char byte = 1;
  // A full pipe already signals readiness; the event is queued either way.
  [[maybe_unused]] ssize_t written = ::write(shared_->write_fd, &byte, 1);
}

void QueueSource::fail_registrations(bool fail) {
  std::lock_guard lock(shared_->mutex);
  shared_->fail = fail;
}

}  // namespace platform::devnotify
