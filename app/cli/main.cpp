/*
 * Passes the arguments after the program name to run(), with the process's standard streams.
 */
#include <unistd.h>

#include "app/cli/cli.h"

int main(int argc, char** argv) {
  // An argc of 0 gives an empty span. The terminal flag lets run() choose the redrawn bar.
  return app::cli::run({argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0)},
                       {stdout, stderr, ::isatty(STDOUT_FILENO) == 1});
}
