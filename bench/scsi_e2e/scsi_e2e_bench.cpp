// Times ReadDisk through the component, over the shipped SG_IO path, against
// the simulated flash drive under simrun, next to a bare SG_IO loop sending
// the same READ(10) command blocks to the same node in the same run.
//
//   simrun -- scsi_e2e_bench [--device /dev/sg0] [--commands N] [--rounds R]

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "osprey.h"
#include "platform/scsi/scsi.h"

// The component's class-object entry point, called directly in main to get the factory that
// creates the component.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace {

using Clock = std::chrono::steady_clock;

// One read moves 64 KiB, which is 128 blocks of 512 bytes.
constexpr uint32_t kChunk = 65536;
constexpr uint32_t kBlocksPerChunk = kChunk / 512;
constexpr uint32_t kSpanChunks = 64;  // the reads cycle over the first 4 MiB

struct Options {
  std::string device = "/dev/sg0";
  int commands = 2000;
  int rounds = 5;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "scsi_e2e_bench: %s\n", what);
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Cycles the reads through the span: command 65 wraps to chunk 1 and reads from block 128.
uint32_t block_of(int command) {
  return static_cast<uint32_t>(command % kSpanChunks) * kBlocksPerChunk;
}

// Nothing of ours in between: READ(10) of 64 KiB with SG_IO.
double bare_loop(const Options& options, std::vector<uint8_t>& buffer) {
  const int fd = ::open(options.device.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0)
    fail("cannot open the device for the bare loop");
  std::array<uint8_t, 32> sense{};
  const auto start = Clock::now();
  for (int i = 0; i < options.commands; ++i) {
    const uint32_t block = block_of(i);
    // READ(10) holds the opcode, the block address big-endian in bytes 2 to 5, and the block count
    // 128 in bytes 7 and 8 (0x00, 0x80).
    uint8_t cdb[10] = {0x28,
                       0,
                       static_cast<uint8_t>(block >> 24),
                       static_cast<uint8_t>(block >> 16),
                       static_cast<uint8_t>(block >> 8),
                       static_cast<uint8_t>(block),
                       0,
                       static_cast<uint8_t>(kBlocksPerChunk >> 8),
                       static_cast<uint8_t>(kBlocksPerChunk),
                       0};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.cmd_len = sizeof(cdb);
    header.mx_sb_len = 24;
    header.dxfer_len = kChunk;
    header.dxferp = buffer.data();
    header.cmdp = cdb;
    header.sbp = sense.data();
    // SG_IO counts this timeout in milliseconds, so a read may take 30 seconds before it fails.
    header.timeout = 30000;
    // A failed ioctl, a nonzero SCSI status or a nonzero host status ends the whole run.
    if (::ioctl(fd, SG_IO, &header) != 0 || header.status != 0 || header.host_status != 0)
      fail("bare READ(10) failed");
  }
  // Taken before close, so closing the node is not timed; the component loop does the same.
  const double elapsed = seconds_since(start);
  ::close(fd);
  return elapsed;
}

// Ours: IOspreyCtrl::ReadDisk on a handle from the disk table.
double our_loop(const Options& options, IOspreyCtrl& ctrl, std::vector<uint8_t>& buffer) {
  std::array<HANDLE, 256> handles;
  handles.fill(INVALID_HANDLE_VALUE);
  // The component addresses disks by index into this table; slot 0 holds the node and the rest
  // stay invalid.
  handles[0] = platform::scsi::open_device(options.device);
  if (handles[0] == INVALID_HANDLE_VALUE)
    fail("cannot open the device for the component");
  const auto start = Clock::now();
  for (int i = 0; i < options.commands; ++i) {
    // Same block and length as the bare loop's command of the same index, so both loops read the
    // same data.
    if (ctrl.ReadDisk(handles.data(), 0, block_of(i), kChunk, buffer.data()) != 1)
      fail("ReadDisk failed");
  }
  const double elapsed = seconds_since(start);
  platform::scsi::close_device(handles[0]);
  return elapsed;
}

// Every option needs a value after it; a count that is not a number reads as 0 with atoi and is
// raised to 1.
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

// Takes a copy; rounds is at least 1, so the vector is never empty, and an even count gives the
// upper middle value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Throughput is commands per second times 64 KiB, so 3200 commands/s shows as 200 MiB/s.
void print(const char* name, int commands, double seconds) {
  const double per_second = commands / seconds;
  std::printf("%-22s %10.0f commands/s %9.1f MiB/s\n", name, per_second,
              per_second * kChunk / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  IClassFactory* factory = nullptr;
  IOspreyCtrl* ctrl = nullptr;
  if (DllGetClassObject(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
          S_OK ||
      factory->CreateInstance(nullptr, IID_IOspreyCtrl, reinterpret_cast<void**>(&ctrl)) != S_OK)
    fail("cannot create the component");
  factory->Release();

  std::vector<uint8_t> buffer(kChunk);
  bare_loop(options, buffer);  // warm up the harness and the drive's sparse store
  std::vector<double> bare, ours;
  // The bare and component loops alternate within each round, so a change in the machine's load
  // reaches both sets of times.
  for (int round = 0; round < options.rounds; ++round) {
    bare.push_back(bare_loop(options, buffer));
    ours.push_back(our_loop(options, *ctrl, buffer));
  }
  ctrl->Release();

  std::printf("READ(10) of 64 KiB, %d commands x %d rounds on %s (median round)\n",
              options.commands, options.rounds, options.device.c_str());
  print("bare SG_IO", options.commands, median(bare));
  print("IOspreyCtrl::ReadDisk", options.commands, median(ours));
  // Bare time over our time: bare 0.50 s and ours 0.55 s give 0.909, and 1.0 means both loops took
  // the same time.
  std::printf("ratio (ours / bare)    %.3f\n", median(bare) / median(ours));
  return 0;
}
