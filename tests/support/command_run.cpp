/*
 * Runs a shell line through popen and keeps reading its standard output until end of stream, then
 * turns pclose's wait status into an exit code. lines() splits the kept text, and shell_quoted
 * builds single-quoted arguments for such lines.
 */
#include "tests/support/command_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace testing_support {

std::vector<std::string> CommandOutcome::lines() const {
  std::vector<std::string> result;
  size_t start = 0;
  // Only newline-terminated pieces are kept, so "a\nb" gives just {"a"}.
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(output.substr(start, end - start));
  return result;
}

CommandOutcome run_command(const std::string& line) {
  CommandOutcome run;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr)
    return run;
  std::array<char, 4096> buffer;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

}  // namespace testing_support
