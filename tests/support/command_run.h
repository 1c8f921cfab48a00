#pragma once
// Runs a shell command line and keeps what it wrote to standard output.

#include <string>
#include <vector>

namespace testing_support {

struct CommandOutcome {
  int status = -1;  // exit status; -1 when it could not run or a signal ended it
  std::string output;

  // The output split at line ends.
  std::vector<std::string> lines() const;
};

CommandOutcome run_command(const std::string& line);

// `text` as one word for the shell.
std::string shell_quoted(const std::string& text);

}  // namespace testing_support
