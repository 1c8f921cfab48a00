// A whole table build of a drive with 2 chips of 4096 blocks, in process on
// the virtual clock: the CPU time is the build's own work (map walk, stress
// tests of the table blocks, page writes and read-backs through the
// simulated pass-through); the modelled time is what a real drive would take:
// the pauses the build makes plus the flash's busy time.

#include <benchmark/benchmark.h>

#include "tests/component/nand/table_drive.h"

namespace {

void BM_BuildTablesTwoChips4096Blocks(benchmark::State& state) {
  const bool one_plane = state.range(0) == 1;
  uint64_t commands = 0;
  uint64_t modelled_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      nand_test::TableDrive t(
          {.ce = 1, .ch = 2, .blocks = 4096, .pages_per_block = 64, .sectors_per_page = 8});
      t.real_stress_test = true;
      t.ask_vbs(2000);  // about 30 spare VBs
      if (!one_plane) {
        t.info.productionMode = 0;
        t.info.planeNumber = 2;
      }
      const uint64_t start = t.virtual_ms() * 1000 + t.busy_us();
      const uint64_t commands_before = t.drive->commands_received();
      state.ResumeTiming();
      const int result = t.build();
      state.PauseTiming();
      if (result != 1) {
        state.SkipWithError("table build failed");
        break;
      }
      modelled_us += t.virtual_ms() * 1000 + t.busy_us() - start;
      commands += t.drive->commands_received() - commands_before;
    }
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["commands"] = benchmark::Counter(runs > 0 ? commands / runs : 0);
  state.counters["modelled_ms"] = benchmark::Counter(runs > 0 ? modelled_us / runs / 1000 : 0);
}

BENCHMARK(BM_BuildTablesTwoChips4096Blocks)
    ->ArgName("one_plane")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
