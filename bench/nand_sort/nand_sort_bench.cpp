// MLC and TLC sorting of a drive of 2 chips x 4096 blocks, then the system
// block search of a fresh one (find-system-blocks: the search and stress
// test of the first 64 blocks of each chip), in process against the
// simulated flash drive with a virtual clock: the CPU time (the simulator's
// included, so ours is at most that), vendor commands per block, and how
// long a real drive would take (the flash's modelled busy time plus the
// waits the component makes). Goals: our CPU time well under 1 % of the
// modelled duration for the sort, under 0.5 % for the search.
//
//   nand_sort_bench [--rounds R]

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/in_process.h"
#include "osprey.h"
#include "platform/clock/clock.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"

namespace {

constexpr uint32_t kBlocks = 4096;
constexpr uint8_t kChannels = 2;
constexpr uint16_t kPages = 64;
constexpr uint8_t kEccLimit = 0x20, kTlcEccLimit = 0x30;

struct Kind {
  const char* name;
  uint16_t type;
  bool search = false;
};

constexpr uint32_t kSearchBlocks = 64;

uint32_t row(uint32_t chip, uint32_t block) {
  return block * kPages | chip << 24;
}

// One block in 97 over the limit, in both read modes.
std::shared_ptr<sim::storage::FlashDrive> drive_with_weak_blocks() {
  auto drive = bench::simulated_drive(1, kChannels, kBlocks, kPages);
  drive->with_state([](sim::storage::FlashDriveState& s) {
    for (uint32_t chip = 0; chip < kChannels; ++chip) {
      for (uint32_t block = 1000 + chip; block < kBlocks; block += 97) {
        s.nand.set_error_count(row(chip, block), kEccLimit + 1);
        s.flash_test.tlc_error_counts[row(chip, block)] = kTlcEccLimit + 1;
      }
    }
  });
  return drive;
}

UFDFlashInfo flash_record(uint16_t type) {
  UFDFlashInfo info{};
  info.chipCount = kChannels;
  info.planeNumber = 2;
  info.internalChips = 1;
  info.basicBlocks = kBlocks;
  info.addressPages = kPages;
  info.actualPages = kPages;
  info.sectorsPerPage = 8;
  info.logBlockGroups = 4;
  info.freeBlockGroups = 4;
  info.baseFlashType = type;
  info.productionMode = 8;
  const uint8_t limits[2] = {kEccLimit, kTlcEccLimit};
  std::memcpy(reinterpret_cast<uint8_t*>(&info) + 31, limits, 2);  // the erase count's bytes
  return info;
}

// The record find-system-blocks gives: one pair a chip among the first blocks.
UFDFlashInfo search_record(uint16_t type) {
  UFDFlashInfo info = flash_record(type);
  info.tableChips = kChannels;
  info.systemSearchPages = kSearchBlocks * kPages;
  info.blockPairs = 1;
  info.bitErrorLimit = 8;
  info.productionMode = 16;
  return info;
}

struct Figures {
  double cpu_s = 0;
  size_t commands = 0;
  uint64_t busy_us = 0, waited_ms = 0;
  uint32_t bad = 0;
};

Figures run_once(IOspreyCtrl& ctrl, const Kind& kind) {
  platform::clock::VirtualClock clock;
  platform::clock::ScopedClock scoped_clock(clock);
  auto backend = std::make_shared<platform::scsi::SimulatedBackend>();
  platform::scsi::ScopedBackend scoped_backend(backend);
  auto drive = drive_with_weak_blocks();
  backend->attach("/dev/sg0", drive);
  std::array<HANDLE, 256> handles;
  handles.fill(INVALID_HANDLE_VALUE);
  handles[0] = platform::scsi::open_device("/dev/sg0");
  UFDBlockMapSet* set = ctrl.CreateUFDBlockMap(1, 1, kChannels, kBlocks / 8);
  if (set == nullptr || ctrl.ScanFlashBlock(handles.data(), 0, set->maps[0], kPages, 0, 0) != 1)
    bench::fail("nand_sort_bench", "the scan before the sort failed");
  const uint64_t commands_before = drive->commands_received();
  const uint64_t busy_before =
      drive->with_state([](const sim::storage::FlashDriveState& s) { return s.nand.busy_us(); });
  const uint64_t slept_before = clock.slept_ms();
  UFDFlashInfo info = kind.search ? search_record(kind.type) : flash_record(kind.type);
  std::array<UFDBlockEntry, 2 * kChannels> entries{};
  UFDBlockTable table{0, entries.data()};

  Figures f;
  const double start = bench::cpu_seconds();
  const int32_t result = ctrl.FindISPAndCISUseBlock(handles.data(), 0, set->maps[0], &table, &info);
  f.cpu_s = bench::cpu_seconds() - start;
  if (result != 1)
    bench::fail("nand_sort_bench", kind.search ? "the search failed" : "the sort failed");
  f.commands = drive->commands_received() - commands_before;
  f.busy_us = drive->with_state([](const sim::storage::FlashDriveState& s) {
    return s.nand.busy_us();
  }) - busy_before;
  f.waited_ms = clock.slept_ms() - slept_before;
  f.bad = set->maps[0]->counters[0];
  ctrl.DeleteUFDBlockMap(set);
  platform::scsi::close_device(handles[0]);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::rounds_option(argc, argv, 3, "nand_sort_bench");

  IOspreyCtrl* ctrl = bench::create_component("nand_sort_bench");

  constexpr uint32_t kAllBlocks = kBlocks * kChannels;
  for (const Kind kind : {Kind{"MLC sort", 0x1022}, Kind{"TLC sort", 0x1032},
                          Kind{"MLC system block search", 0x1022, true}}) {
    std::vector<Figures> runs;
    for (int round = 0; round < rounds; ++round)
      runs.push_back(run_once(*ctrl, kind));
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.cpu_s < b.cpu_s; });
    const Figures& f = runs[runs.size() / 2];
    const double modelled_s =
        static_cast<double>(f.busy_us) / 1e6 + static_cast<double>(f.waited_ms) / 1e3;
    std::printf("%s of %u x %u blocks: %u marked bad\n", kind.name, kChannels, kBlocks, f.bad);
    std::printf("  CPU time (median of %d)     %8.1f ms\n", rounds, f.cpu_s * 1e3);
    std::printf("  vendor commands            %8zu   (%.2f per block)\n", f.commands,
                static_cast<double>(f.commands) / kAllBlocks);
    std::printf("  modelled duration          %8.1f s    (flash busy %.1f s + waits %.1f s)\n",
                modelled_s, static_cast<double>(f.busy_us) / 1e6,
                static_cast<double>(f.waited_ms) / 1e3);
    std::printf("  CPU / modelled duration    %8.4f %%   (goal: %s)\n",
                100.0 * f.cpu_s / modelled_s, kind.search ? "under 0.5 %" : "well under 1 %");
  }
  ctrl->Release();
  return 0;
}
