// The whole bad block scan of a drive of 4 chips x 8192 blocks, in process
// against the simulated flash drive with a virtual clock: CPU time of the
// scan, commands issued, and how long a real drive would take (the flash's
// modelled busy time plus the waits the scan makes).
//
//   nand_scan_bench [--rounds R]

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/in_process.h"
#include "osprey.h"
#include "platform/clock/clock.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"

namespace {

// Blocks per chip; with the four chips of the drive below, the scan covers 4 x 8192 = 32768
// blocks.
constexpr uint32_t kBlocks = 8192;
constexpr uint16_t kPages = 64;

// Two CE by two channels gives four chips; each gets a factory mark on every 97th block from 37
// plus its index, so chip 0 starts at 37 and chip 3 at 40, and each chip ends with 85 marks, 340
// in all.
std::shared_ptr<sim::storage::FlashDrive> drive_with_bad_blocks() {
  auto drive = bench::simulated_drive(2, 2, kBlocks, kPages);
  drive->with_state([](sim::storage::FlashDriveState& s) {
    for (uint32_t chip = 0; chip < 4; ++chip) {
      for (uint32_t block = 37 + chip; block < kBlocks; block += 97) {
        // The row is the block's first page, with the CE (chip / 2) at bit 28 and the channel
        // (chip % 2) at bit 24: chip 3, block 40 gives 2560 | 1 << 28 | 1 << 24.
        s.nand.set_factory_mark((block * kPages) | (chip / 2) << 28 | (chip % 2) << 24,
                                sim::storage::kMarkBoth);
      }
    }
  });
  return drive;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::rounds_option(argc, argv, 5, "nand_scan_bench");

  IOspreyCtrl* ctrl = bench::create_component("nand_scan_bench");

  std::vector<double> cpu;
  size_t commands = 0;
  uint64_t busy_us = 0, waited_ms = 0;
  uint32_t bad = 0;
  // Each round builds its own clock, backend and drive, so the drive's counts start from zero;
  // only the CPU times are kept per round, while the other figures are overwritten and the last
  // round's are printed.
  for (int round = 0; round < rounds; ++round) {
    platform::clock::VirtualClock clock;
    platform::clock::ScopedClock scoped_clock(clock);
    auto backend = std::make_shared<platform::scsi::SimulatedBackend>();
    platform::scsi::ScopedBackend scoped_backend(backend);
    auto drive = drive_with_bad_blocks();
    backend->attach("/dev/sg0", drive);
    std::array<HANDLE, 256> handles;
    handles.fill(INVALID_HANDLE_VALUE);
    handles[0] = platform::scsi::open_device("/dev/sg0");
    UFDBlockMapSet* set = ctrl->CreateUFDBlockMap(1, 2, 2, kBlocks / 8);

    // Only the scan call is timed, not the drive's setup or the map's creation.
    const double start = bench::cpu_seconds();
    const int32_t result = ctrl->ScanFlashBlock(handles.data(), 0, set->maps[0], kPages, 0, 0);
    cpu.push_back(bench::cpu_seconds() - start);
    if (result != 1)
      bench::fail("nand_scan_bench", "the scan failed");

    commands = drive->commands_received();
    busy_us =
        drive->with_state([](const sim::storage::FlashDriveState& s) { return s.nand.busy_us(); });
    waited_ms = clock.slept_ms();
    bad = 0;
    for (int chip = 0; chip < 4; ++chip)
      bad += set->maps[0]->counters[chip];
    ctrl->DeleteUFDBlockMap(set);
    platform::scsi::close_device(handles[0]);
  }
  // With an even number of rounds, the index picks the upper of the two middle times.
  std::sort(cpu.begin(), cpu.end());
  std::printf("scan of 4 x %u blocks: %u bad found\n", kBlocks, bad);
  std::printf("CPU time (median of %d)   %8.2f ms   (goal: under 20 ms)\n", rounds,
              cpu[cpu.size() / 2] * 1e3);
  std::printf("commands issued          %8zu\n", commands);
  std::printf("modelled duration        %8.2f s    (flash busy %.2f s + waits %.2f s)\n",
              (static_cast<double>(busy_us) / 1e6) + (static_cast<double>(waited_ms) / 1e3),
              static_cast<double>(busy_us) / 1e6, static_cast<double>(waited_ms) / 1e3);
  ctrl->Release();
  return 0;
}
