#pragma once
// Message boxes with one OK button for code below the dialog. A host with a
// window sets a handler that shows them; without one the text becomes a
// debug line and a line on standard error, and the call returns at once:
// a production line has no one to press OK.

#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

using MessageBoxHandler = std::function<void(std::string_view text)>;

void message_box(std::string_view text);

// Sets the handler in force for the life of the scope and puts the previous
// one back afterwards; an empty handler means no host.
class ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
  ~ScopedMessageBoxHandler();
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  MessageBoxHandler previous_;
};

}  // namespace platform::ui
