// Times the shipped USB path against the simulated controller under simrun:
// a mode-1 download of a 48 KiB image, and the cost per control transfer of
// our stack (platform/usb + usbflash) next to a bare libusb-0.1 loop doing
// the same register reads on the same device in the same run.
//
//   simrun -- usb_e2e_bench [--transfers N] [--rounds R]
//   simrun -- usb_e2e_bench --loop bare|ours [--transfers N] [--rounds R]
// The second form runs one loop alone, so that two whole processes can be
// timed against each other.

#include <usb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "usbflash/usb_access.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x2109;
constexpr uint16_t kProduct = 0x0102;
constexpr uint16_t kRegister = 0x2AE4;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts every control transfer that passes, whatever it moved.
class CountingBackend final : public platform::usb::Backend {
 public:
  explicit CountingBackend(platform::usb::Backend& inner) : inner_(inner) {}
  void init() override { inner_.init(); }
  int find_busses() override { return inner_.find_busses(); }
  int find_devices() override { return inner_.find_devices(); }
  std::vector<platform::usb::Bus> get_busses() override { return inner_.get_busses(); }
  std::unique_ptr<platform::usb::Handle> open(const platform::usb::Device& device) override {
    auto handle = inner_.open(device);
    if (!handle) {
      return nullptr;
    }
    return std::make_unique<CountingHandle>(std::move(handle), transfers_);
  }
  uint64_t transfers() const { return transfers_; }

 private:
  class CountingHandle final : public platform::usb::Handle {
   public:
    CountingHandle(std::unique_ptr<platform::usb::Handle> inner, uint64_t& count)
        : inner_(std::move(inner)), count_(count) {}
    int control_msg(int requesttype, int request, int value, int index, uint8_t* bytes, int size,
                    int timeout_ms) override {
      ++count_;
      return inner_->control_msg(requesttype, request, value, index, bytes, size, timeout_ms);
    }

   private:
    std::unique_ptr<platform::usb::Handle> inner_;
    uint64_t& count_;
  };
  platform::usb::Backend& inner_;
  uint64_t transfers_ = 0;
};

// The bare loop: libusb-0.1 called directly, nothing of ours in between.
double bare_loop(int transfers) {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  struct usb_device* found = nullptr;
  for (usb_bus* bus = usb_get_busses(); bus != nullptr && found == nullptr; bus = bus->next) {
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
      if (device->descriptor.idVendor == kVendor && device->descriptor.idProduct == kProduct) {
        found = device;
        break;
      }
    }
  }
  usb_dev_handle* handle = found != nullptr ? usb_open(found) : nullptr;
  if (handle == nullptr) {
    std::fprintf(stderr, "usb_e2e_bench: no controller for the bare loop\n");
    std::exit(1);
  }
  char value = 0;
  auto start = Clock::now();
  for (int i = 0; i < transfers; ++i) {
    if (usb_control_msg(handle, 0xC0, 0xE0, (kRegister & 0xFF) << 8 | 0x01, kRegister >> 8, &value,
                        1, 1000) != 1) {
      std::fprintf(stderr, "usb_e2e_bench: bare transfer failed\n");
      std::exit(1);
    }
  }
  double elapsed = seconds_since(start);
  usb_close(handle);
  return elapsed;
}

// Ours: the search and open of the updater, then its register read.
double our_loop(int transfers) {
  platform::usb::init();
  platform::usb::find_busses();
  platform::usb::find_devices();
  auto handle = usbflash::Open_Matching_Device();
  if (!handle) {
    std::fprintf(stderr, "usb_e2e_bench: no controller for our loop\n");
    std::exit(1);
  }
  uint8_t value = 0;
  auto start = Clock::now();
  for (int i = 0; i < transfers; ++i) {
    if (usbflash::Read_Register(*handle, kRegister, value) != 1) {
      std::fprintf(stderr, "usb_e2e_bench: our transfer failed\n");
      std::exit(1);
    }
  }
  return seconds_since(start);
}

void download(platform::usb::Backend& real) {
  char pattern[] = "/tmp/qrt-bench-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) {
    std::perror("usb_e2e_bench: image file");
    std::exit(1);
  }
  close(fd);
  std::vector<uint8_t> image = sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02});
  std::ofstream(pattern, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  CountingBackend counting(real);
  platform::usb::ScopedBackend scope(counting);
  // The fixed pauses (1 s after a status write, 500 ms between erase polls)
  // pass at once, so the time is the transfers' own.
  platform::clock::VirtualClock clock;
  platform::clock::ScopedClock clock_scope(clock);
  usbflash::VDR_CMD_Cnt = 0;
  auto start = Clock::now();
  int32_t result = usbflash::Libusb_FW_DL(usbflash::kModeUpdate, platform::text::widen(pattern), 0);
  double elapsed = seconds_since(start);
  std::remove(pattern);
  std::printf("mode-1 download, %zu-byte image, pauses skipped: result %d in %.3f s\n",
              image.size(), result, elapsed);
  std::printf("  control transfers: %llu (VDR_CMD_Cnt %d), %.0f transfers/s\n",
              static_cast<unsigned long long>(counting.transfers()), usbflash::VDR_CMD_Cnt,
              static_cast<double>(counting.transfers()) / elapsed);
}

}  // namespace

// One loop alone, for timing whole processes against each other.
int single_loop(const std::string& which, int transfers, int rounds) {
  double total = 0;
  for (int round = 0; round < rounds; ++round)
    total += which == "bare" ? bare_loop(transfers) : our_loop(transfers);
  double count = static_cast<double>(transfers) * rounds;
  std::printf("%s: %.1f us per transfer, %.0f transfers/s\n", which.c_str(), total / count * 1e6,
              count / total);
  return 0;
}

int main(int argc, char** argv) {
  int transfers = 2000;
  int rounds = 10;
  std::string loop;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--transfers") == 0) {
      transfers = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--loop") == 0) {
      loop = argv[i + 1];
    }
  }
  if (transfers <= 0 || rounds <= 0 || !(loop.empty() || loop == "bare" || loop == "ours")) {
    std::fprintf(stderr, "usage: usb_e2e_bench [--transfers N] [--rounds R] [--loop bare|ours]\n");
    return 2;
  }
  platform::trace::set_debug_sink_silent();
  if (!loop.empty())
    return single_loop(loop, transfers, rounds);
  download(platform::usb::current());

  // Rounds alternate, and so does the order within them, so that a drift of the machine's speed
  // hits both alike.
  double bare = 0;
  double ours = 0;
  std::vector<double> ratios;
  bare_loop(transfers / 10);  // warm-up
  for (int round = 0; round < rounds; ++round) {
    double bare_round, our_round;
    if (round % 2 == 0) {
      bare_round = bare_loop(transfers);
      our_round = our_loop(transfers);
    } else {
      our_round = our_loop(transfers);
      bare_round = bare_loop(transfers);
    }
    bare += bare_round;
    ours += our_round;
    ratios.push_back(bare_round / our_round);
  }
  std::sort(ratios.begin(), ratios.end());
  double total = static_cast<double>(transfers) * rounds;
  std::printf("register reads, %d rounds of %d:\n", rounds, transfers);
  std::printf("  bare libusb-0.1: %.1f us per transfer, %.0f transfers/s\n", bare / total * 1e6,
              total / bare);
  std::printf("  ours:            %.1f us per transfer, %.0f transfers/s\n", ours / total * 1e6,
              total / ours);
  std::printf(
      "  ratio (bare time / our time per transfer): %.3f overall, round by round "
      "min %.3f median %.3f max %.3f\n",
      bare / ours, ratios.front(), ratios[ratios.size() / 2], ratios.back());
  return 0;
}
