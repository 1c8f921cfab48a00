/*
 * Turns SIGINT and SIGTERM into calls of a handler on a dedicated thread. The signal handler
 * writes the signal number as one byte into a pipe, and deliver() reads bytes and calls
 * on_request_ for each one. A zero byte written by the destructor ends the thread. The write end
 * lives in a file-level variable because the handler can reach nothing else, which allows only one
 * Hold at a time.
 */
#include "platform/interrupt/hold.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace platform::interrupt {
namespace {

// The handler only writes the signal's number into a pipe: the thread that
// reads it may do what a handler may not.
volatile std::sig_atomic_t write_fd = -1;
// No signal has the number 0, so this byte can never be mistaken for a request.
constexpr unsigned char kStop = 0;

struct sigaction previous_int;
struct sigaction previous_term;

void on_signal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = ::write(write_fd, &number, 1);
}

}  // namespace

Hold::Hold(Handler on_request) : on_request_(std::move(on_request)) {
  int fds[2];
  // If the pipe cannot be made, read_fd_ stays -1, no handler is installed, and active() reports
  // false.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return;
  read_fd_ = fds[0];
  write_fd = fds[1];
  // The reader thread starts before the handlers are installed, so a byte written by the first
  // signal always has a reader.
  thread_ = std::thread([this] { deliver(); });
  struct sigaction action {};
  action.sa_handler = on_signal;
  // SA_RESTART makes system calls in the interrupted thread resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

Hold::~Hold() {
  if (!active())
    return;
  // The old handlers go back first, so no new byte can arrive after the stop byte. The pipe keeps
  // order, so requests already queued are delivered before the thread ends.
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  const int fd = write_fd;
  [[maybe_unused]] ssize_t written = ::write(fd, &kStop, 1);
  thread_.join();
  write_fd = -1;
  ::close(fd);
  ::close(read_fd_);
}

void Hold::deliver() {
  unsigned char number = kStop;
  while (true) {
    const ssize_t got = ::read(read_fd_, &number, 1);
    if (got < 0 && errno == EINTR)
      continue;
    // End of file, a read error or the stop byte ends the thread.
    if (got <= 0 || number == kStop)
      return;
    on_request_(number);
  }
}

}  // namespace platform::interrupt
