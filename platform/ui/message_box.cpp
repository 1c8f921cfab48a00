/*
 * Sends message-box text to the installed handler, or, when none is set, to a debug line and a
 * standard-error line. One static slot holds the handler under a mutex. ScopedMessageBoxHandler
 * swaps its handler in and puts the previous one back on destruction, so nested scopes must end in
 * reverse order.
 */
#include "platform/ui/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/trace/trace.h"

namespace platform::ui {
namespace {

std::mutex& handler_mutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxHandler& handler_slot() {
  static MessageBoxHandler handler;
  return handler;
}

MessageBoxHandler exchange_handler(MessageBoxHandler handler) {
  std::lock_guard lock(handler_mutex());
  return std::exchange(handler_slot(), std::move(handler));
}

}  // namespace

void message_box(std::string_view text) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(handler_mutex());
    // The handler is copied under the lock and called outside it, so the handler may itself swap
    // handlers without deadlock.
    handler = handler_slot();
  }
  if (handler) {
    handler(text);
    return;
  }
  trace::debugf("MessageBox: %.*s", static_cast<int>(text.size()), text.data());
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler)
    : previous_(exchange_handler(std::move(handler))) {}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() {
  exchange_handler(std::move(previous_));
}

}  // namespace platform::ui
