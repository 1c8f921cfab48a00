// Block status reads (512 reports each) through the component over the
// shipped SG_IO path against the simulated flash drive under simrun, next to
// a bare SG_IO loop sending the same command block in the same run. The
// component's 10 ms pause before each read passes at once on a virtual
// clock, so both loops time the transfers alone. Both loops zero the buffer
// before each read, as the component does: a buffer still holding the last
// answer costs the simulated device extra round trips under umockdev, which
// would make the bare loop look faster than a bare program can be.
//
//   simrun -- block_status_e2e_bench [--device /dev/sg0] [--commands N] [--rounds R]

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "osprey.h"
#include "platform/clock/clock.h"
#include "platform/scsi/scsi.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kReports = 512;
constexpr uint16_t kPages = 64;

struct Options {
  std::string device = "/dev/sg0";
  int commands = 2000;
  int rounds = 5;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "block_status_e2e_bench: %s\n", what);
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The command block the component builds for a block status read of group 0.
std::array<uint8_t, 16> status_cdb() {
  return {0xEE, 0x51, 0, 0, 0, 0, 0, kReports >> 8, kReports & 0xFF, 0, 0, 0, kPages, 0, 0, 0};
}

double bare_loop(const Options& options, std::vector<uint8_t>& buffer) {
  const int fd = ::open(options.device.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0)
    fail("cannot open the device for the bare loop");
  std::array<uint8_t, 32> sense{};
  std::array<uint8_t, 16> cdb = status_cdb();
  const auto start = Clock::now();
  for (int i = 0; i < options.commands; ++i) {
    std::fill(buffer.begin(), buffer.end(), 0);
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.cmd_len = cdb.size();
    header.mx_sb_len = 24;
    header.dxfer_len = kReports;
    header.dxferp = buffer.data();
    header.cmdp = cdb.data();
    header.sbp = sense.data();
    header.timeout = 30000;
    if (::ioctl(fd, SG_IO, &header) != 0 || header.status != 0 || header.host_status != 0)
      fail("bare block status read failed");
  }
  const double elapsed = seconds_since(start);
  ::close(fd);
  return elapsed;
}

double our_loop(const Options& options, IOspreyCtrl2& ctrl, std::vector<uint8_t>& buffer) {
  std::array<HANDLE, 256> handles;
  handles.fill(INVALID_HANDLE_VALUE);
  handles[0] = platform::scsi::open_device(options.device);
  if (handles[0] == INVALID_HANDLE_VALUE)
    fail("cannot open the device for the component");
  const auto start = Clock::now();
  for (int i = 0; i < options.commands; ++i) {
    if (ctrl.CheckBad(handles.data(), 0, 0, 0, 0, 0, kPages, kReports, buffer.data()) != 1)
      fail("CheckBad failed");
  }
  const double elapsed = seconds_since(start);
  platform::scsi::close_device(handles[0]);
  return elapsed;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc)
      fail("options are --device PATH, --commands N and --rounds R");
    if (argument == "--device")
      options.device = argv[++i];
    else if (argument == "--commands")
      options.commands = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--rounds")
      options.rounds = std::max(1, std::atoi(argv[++i]));
    else
      fail("options are --device PATH, --commands N and --rounds R");
  }
  return options;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  platform::clock::VirtualClock clock;
  platform::clock::ScopedClock scoped_clock(clock);

  IClassFactory* factory = nullptr;
  IOspreyCtrl2* ctrl = nullptr;
  if (DllGetClassObject(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
          S_OK ||
      factory->CreateInstance(nullptr, IID_IOspreyCtrl2, reinterpret_cast<void**>(&ctrl)) != S_OK)
    fail("cannot create the component");
  factory->Release();

  std::vector<uint8_t> buffer(kReports);
  bare_loop(options, buffer);  // warm up
  std::vector<double> bare, ours;
  for (int round = 0; round < options.rounds; ++round) {
    bare.push_back(bare_loop(options, buffer));
    ours.push_back(our_loop(options, *ctrl, buffer));
  }
  const double bare_s = median(bare), ours_s = median(ours);
  std::printf("BlockStatusRead, %d commands x %d rounds (medians)\n", options.commands,
              options.rounds);
  std::printf("bare SG_IO loop      %10.0f commands/s\n", options.commands / bare_s);
  std::printf("component (CheckBad) %10.0f commands/s\n", options.commands / ours_s);
  std::printf("ratio (bare time / our time) %.3f   (goal: at least 0.95)\n", bare_s / ours_s);
  ctrl->Release();
  return 0;
}
