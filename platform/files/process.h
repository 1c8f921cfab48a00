#pragma once
// The running program's own file, and starting other programs.

#include <functional>
#include <optional>
#include <string>

namespace platform::files {

// Absolute path of the running program, or nothing when it cannot be told.
std::optional<std::string> program_path();

// Starts the program at `absolute_path` with no arguments and does not wait
// for it. The path is used as given, never searched for; a relative path is
// refused. Returns whether the process was started.
bool start_process(const std::string& absolute_path);

// Replaces program_path() and start_process() for the life of the scope, so
// tests can place the program in a folder of their own and see what would be
// started.
class ScopedProcessHooks {
 public:
  struct Hooks {
    std::function<std::optional<std::string>()> program_path;
    std::function<bool(const std::string&)> start_process;
  };
  explicit ScopedProcessHooks(Hooks hooks);
  ~ScopedProcessHooks();
  ScopedProcessHooks(const ScopedProcessHooks&) = delete;
  ScopedProcessHooks& operator=(const ScopedProcessHooks&) = delete;

 private:
  Hooks previous_;
};

}  // namespace platform::files
