#pragma once
// Runs a check in a child process that may not write files it does not own:
// as root the child first becomes the unprivileged user 65534, as anyone
// else it stays who it is (then make the file read-only to see a refusal).

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

inline constexpr uid_t kUnprivilegedId = 65534;

// The child's exit status (`body`'s result), -1 when it did not end normally,
// 126 when it could not drop its rights.
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                           setuid(kUnprivilegedId) != 0))
      _exit(126);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
