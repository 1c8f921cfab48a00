/*
 * Finds the running program's file and starts other programs, each through a hook while a
 * ScopedProcessHooks is in effect. The hooks live in one mutex-guarded static; each call copies
 * the current hook under the lock and runs it after the lock is released. A scope swaps its hooks
 * in and restores the previous ones when destroyed, so nested scopes unwind in order.
 */
#include "platform/files/process.h"

#include <spawn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

extern char** environ;

namespace platform::files {
namespace {

struct State {
  std::mutex mutex;
  ScopedProcessHooks::Hooks hooks;
};

State& state() {
  static State s;
  return s;
}

ScopedProcessHooks::Hooks exchange_hooks(ScopedProcessHooks::Hooks hooks) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::swap(s.hooks, hooks);
  return hooks;
}

std::optional<std::string> real_program_path() {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink neither terminates nor reports truncation, so a result filling the buffer may be
    // cut and is retried with twice the room: a 300-byte path fills 256 bytes, then fits in 512.
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return std::nullopt;
    if (static_cast<size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

bool real_start_process(const std::string& absolute_path) {
  if (absolute_path.empty() || absolute_path.front() != '/')
    return false;
  char* argv[] = {const_cast<char*>(absolute_path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is never looked up on PATH.
  return ::posix_spawn(&pid, absolute_path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace

std::optional<std::string> program_path() {
  std::function<std::optional<std::string>()> hook;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    hook = s.hooks.program_path;
  }
  return hook ? hook() : real_program_path();
}

bool start_process(const std::string& absolute_path) {
  std::function<bool(const std::string&)> hook;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    hook = s.hooks.start_process;
  }
  // Checked before the hook, so a hook never sees a relative path.
  if (absolute_path.empty() || absolute_path.front() != '/')
    return false;
  return hook ? hook(absolute_path) : real_start_process(absolute_path);
}

ScopedProcessHooks::ScopedProcessHooks(Hooks hooks) : previous_(exchange_hooks(std::move(hooks))) {}

ScopedProcessHooks::~ScopedProcessHooks() {
  exchange_hooks(std::move(previous_));
}

}  // namespace platform::files
