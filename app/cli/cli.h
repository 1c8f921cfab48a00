#pragma once
// kestrel-cli: the update dialog's logic behind a text front end.

#include <cstdio>
#include <span>

#include "app/cli/device_permission.h"

namespace app::cli {

struct Streams {
  std::FILE* out;
  std::FILE* err;
  bool out_is_terminal;
  // Whether this user may open a device node; tests replace it.
  NodeAccessCheck node_access = platform::files::node_access;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;  // bad command line, or an update that is not offered

// `args` excludes the program name.
int run(std::span<const char* const> args, const Streams& streams);

}  // namespace app::cli
