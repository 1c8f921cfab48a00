#pragma once
// Ctrl-C and termination requests during work that must not be cut off:
// while a Hold lives, SIGINT and SIGTERM do not end the process; each one is
// handed to `on_request` on a thread of the Hold's own, which may say what
// is going on and may end the process itself. One Hold at a time.

#include <functional>
#include <thread>

namespace platform::interrupt {

class Hold {
 public:
  using Handler = std::function<void(int signal)>;

  explicit Hold(Handler on_request);
  // Puts back the handlers that were there before, then stops its thread;
  // a request that arrived before is handled first.
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // False when the signals could not be caught (they then act as before).
  bool active() const { return read_fd_ >= 0; }

 private:
  void deliver();

  Handler on_request_;
  int read_fd_ = -1;
  std::thread thread_;
};

}  // namespace platform::interrupt
