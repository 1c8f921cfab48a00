#pragma once
// What the in-process NAND benchmarks share: the component made as a client
// makes it, a simulated drive of a given geometry, the --rounds option and
// the process's CPU time.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "osprey.h"
#include "sim/storage/flash_drive.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace bench {

[[noreturn]] inline void fail(const char* program, const char* what) {
  std::fprintf(stderr, "%s: %s\n", program, what);
  std::exit(1);
}

inline double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "--rounds R" or nothing.
inline int rounds_option(int argc, char** argv, int fallback, const char* program) {
  if (argc == 3 && std::string(argv[1]) == "--rounds")
    return std::max(1, std::atoi(argv[2]));
  if (argc != 1)
    fail(program, "the only option is --rounds R");
  return fallback;
}

// Released by the caller.
inline IOspreyCtrl* create_component(const char* program) {
  IClassFactory* factory = nullptr;
  IOspreyCtrl* ctrl = nullptr;
  if (DllGetClassObject(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
          S_OK ||
      factory->CreateInstance(nullptr, IID_IOspreyCtrl, reinterpret_cast<void**>(&ctrl)) != S_OK)
    fail(program, "cannot create the component");
  factory->Release();
  return ctrl;
}

inline std::shared_ptr<sim::storage::FlashDrive> simulated_drive(uint8_t ce, uint8_t ch,
                                                                 uint32_t blocks, uint16_t pages) {
  sim::storage::FlashDriveConfig config;
  config.capacity_blocks = 2048;
  config.nand.ce_count = ce;
  config.nand.ch_count = ch;
  config.nand.blocks_per_chip = blocks;
  config.nand.pages_per_block = pages;
  return std::make_shared<sim::storage::FlashDrive>(config);
}

}  // namespace bench
