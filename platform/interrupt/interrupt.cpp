/*
 * Turns SIGINT and SIGTERM into a flag while a Watch lives; the work polls requested() at its safe
 * points. Because sa_flags is 0, blocking calls interrupted by these signals fail with EINTR
 * rather than resume.
 */
#include "platform/interrupt/interrupt.h"

#include <csignal>

namespace platform::interrupt {
namespace {

volatile std::sig_atomic_t flag = 0;

struct sigaction previous_int;
struct sigaction previous_term;

void on_signal(int) {
  flag = 1;
}

}  // namespace

Watch::Watch() {
  // Clears any request left from an earlier Watch before the new handlers are installed.
  flag = 0;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

Watch::~Watch() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
}

bool requested() {
  return flag != 0;
}

void request() {
  flag = 1;
}

}  // namespace platform::interrupt
