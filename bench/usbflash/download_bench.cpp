// A whole update (mode 1) of a 48 KiB image, on the virtual clock so only
// the work counts, not the fixed pauses.
//
// By default the image goes to a simulated PX720 on the in-process bus. With
// QRT_BENCH_USB=libusb it goes through libusb-0.1 to whatever controller the
// system shows, e.g. the simulated one that simrun puts behind umockdev.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "sim/usb_bus/usb_bus.h"
#include "usbflash/firmware_download.h"
#include "usbflash/usb_access.h"

namespace {

bool use_system_usb() {
  const char* choice = std::getenv("QRT_BENCH_USB");
  return choice != nullptr && std::string_view(choice) == "libusb";
}

void BM_UpdateWholeImage(benchmark::State& state) {
  platform::clock::VirtualClock clock;
  platform::clock::ScopedClock clock_scope(clock);

  sim::UsbBus bus;
  bus.set_recording(false);
  auto px720 = std::shared_ptr<sim::Px720>(sim::Px720::make_default());
  bus.attach(1, 2, px720);
  std::unique_ptr<platform::usb::ScopedBackend> bus_scope;
  if (!use_system_usb())
    bus_scope = std::make_unique<platform::usb::ScopedBackend>(bus);

  char pattern[] = "/tmp/usbflash_bench.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string image_path = dir + "/fw.bin";
  platform::files::write_file(image_path, sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02}));
  const std::wstring wide_path = platform::text::widen(image_path);

  int64_t transfers = 0;
  for (auto _ : state) {
    usbflash::VDR_CMD_Cnt = 0;
    const uint64_t before = bus.control_transfers();
    int32_t result = usbflash::Libusb_FW_DL(usbflash::kModeUpdate, wide_path, 0);
    if (result != usbflash::kDownloadOk) {
      state.SkipWithError("download failed");
      break;
    }
    transfers += use_system_usb() ? usbflash::VDR_CMD_Cnt
                                  : static_cast<int64_t>(bus.control_transfers() - before);
  }
  std::filesystem::remove_all(dir);

  const double runs = static_cast<double>(state.iterations());
  state.counters["transfers_per_run"] = benchmark::Counter(runs > 0 ? transfers / runs : 0);
  state.counters["transfers_per_s"] =
      benchmark::Counter(static_cast<double>(transfers), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_UpdateWholeImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
