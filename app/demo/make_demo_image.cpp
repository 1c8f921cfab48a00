// Writes a synthetic firmware image carrying version 82.08.09.02, for trying
// the updater against the simulated controller. Build-time only.

#include <cstdio>
#include <span>

#include "platform/files/files.h"
#include "sim/px720/px720.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> image = sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02});
  if (!platform::files::write_file(argv[1], image)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
