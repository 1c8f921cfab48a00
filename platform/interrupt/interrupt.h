#pragma once
// Ctrl-C and termination requests for long-running commands: while a
// Watch lives, SIGINT and SIGTERM only set a flag that the work polls at
// its safe points. Tests raise the same request with request().

namespace platform::interrupt {

class Watch {
 public:
  // Clears any earlier request and catches SIGINT and SIGTERM.
  Watch();
  // Puts the handlers back that were there before.
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
};

// Whether an interruption was asked for since the Watch began.
bool requested();
// As if the user had pressed Ctrl-C.
void request();

}  // namespace platform::interrupt
