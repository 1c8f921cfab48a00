#pragma once
// Exit statuses of the osprey tool.

namespace osprey::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // the command ran and failed
inline constexpr int kExitUsage = 2;          // wrong command line
inline constexpr int kExitCannotLoad = 3;     // the component library cannot be used
inline constexpr int kExitSetup = 4;          // station: the line could not start
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C or SIGTERM

}  // namespace osprey::tool
