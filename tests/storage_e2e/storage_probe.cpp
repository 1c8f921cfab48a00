// storage_probe DEVICE STEP...
// Runs the shipped command objects over the real SG_IO backend against
// DEVICE and prints one line per step, for the end-to-end tests.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "component/commands/cstd_cmd_control.h"
#include "component/commands/cvcomm_cmd_control.h"
#include "platform/scsi/scsi.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::scsi::Handle;

// Size of each write64k and read64k transfer: 64 KiB.
constexpr uint32_t kChunk = 65536;

// Each byte mixes the seed and the position; without the i >> 8 term the i * 7 part would repeat
// every 256 bytes. For example, seed 1 gives 31 at byte 0 and 32 at byte 256.
Bytes pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  }
  return bytes;
}

// Copies length bytes starting at offset at; the caller keeps both within bytes.
std::string text(const Bytes& bytes, size_t at, size_t length) {
  return std::string(bytes.begin() + at, bytes.begin() + at + length);
}

// Holds the device handle and the two command objects the steps use; main closes the handle on
// every return after a successful open.
struct Probe {
  Handle handle;
  osprey::commands::CSTDCMDControl standard;
  osprey::commands::CVCommCMDControl vendor;

  void inquiry() {
    Bytes answer(128, 0);
    const int result = standard.SendInquiry(handle, 0, 0, answer.data());
    // Bytes 8 and 16 start the standard vendor and product fields of the INQUIRY data; bytes 36 to
    // 39 are printed as the tag.
    std::printf("inquiry result=%d vendor=%s product=%s tag=%s\n", result,
                text(answer, 8, 8).c_str(), text(answer, 16, 16).c_str(),
                text(answer, 36, 4).c_str());
  }

  void capacity() {
    Bytes answer(8, 0);
    const int result = standard.SendReadCapacity(handle, 0, 0, 0, answer.data());
    // READ CAPACITY(10) data holds the last LBA in bytes 0 to 3 and the block length in bytes 4 to
    // 7; only the low two length bytes are printed, which is enough for 512.
    std::printf("capacity result=%d last=0x%02x%02x%02x%02x length=%u\n", result, answer[0],
                answer[1], answer[2], answer[3], answer[6] << 8 | answer[7]);
  }

  void test_unit_ready() {
    // Starts at 0xFF so a call that never sets the status shows up in the output.
    uint8_t status = 0xFF;
    const int result = standard.SendTestUnitReady(handle, 0, 0, 0, &status);
    std::printf("tur result=%d status=%u\n", result, status);
  }

  void eject() {
    std::printf("eject result=%d\n", standard.SCSI_LoadUnload(handle, 0, 0, 0, 0x02));
  }

  void write64k(uint32_t lba) {
    // The data is seeded by the LBA, so read64k can rebuild the expected bytes in a separate run
    // without keeping them.
    const Bytes data = pattern(kChunk, lba);
    std::printf("write64k result=%d\n",
                standard.SendWrite10(handle, 0, 0, 0, lba, kChunk, data.data()));
  }

  void read64k(uint32_t lba) {
    Bytes back(kChunk, 0);
    const int result = standard.SendRead10(handle, 0, 0, 0, lba, kChunk, back.data());
    std::printf("read64k result=%d match=%d\n", result, back == pattern(kChunk, lba) ? 1 : 0);
  }

  void vendor_round_trip() {
    const Bytes registers = pattern(16, 1);
    Bytes back(16, 0);
    const int wrote = vendor.RegisterWrite(handle, 5, 0, 0, 0x2A00, 16, registers.data());
    const int read = vendor.RegisterRead(handle, 4, 0, 0, 0x2A00, 16, back.data());
    const Bytes sectors = pattern(4096, 2);
    Bytes sectors_back(4096, 0);
    // The LUN write and read use the same 4096 bytes at the same address, so sectors_back must
    // match sectors.
    const int wrote_lun = vendor.ConfigureLUNWrite(handle, 0x2A, 0, 0, 8, 4096, sectors.data());
    const int read_lun = vendor.ConfigureLUNRead(handle, 0x28, 0, 0, 8, 4096, sectors_back.data());
    Bytes id(64, 0);
    // Reads 64 bytes of ID data; only the first byte is printed, as maker.
    const int read_id = vendor.ControlAccessRead(handle, 0x82, 0, 0, 0, 0, 64, id.data());
    std::printf(
        "vendor write=%d read=%d match=%d lun_write=%d lun_read=%d lun_match=%d id=%d "
        "maker=0x%02x\n",
        wrote, read, back == registers ? 1 : 0, wrote_lun, read_lun,
        sectors_back == sectors ? 1 : 0, read_id, id[0]);
  }

  void unknown() {
    // Built by hand on platform::scsi so the unsupported opcode reaches the device unchanged; the
    // result still carries the status and sense data when the command fails.
    platform::scsi::Request request;
    request.cdb = {0xEE, 0x08};
    request.cdb_length = 16;
    request.direction = platform::scsi::Direction::kNone;
    request.timeout_seconds = 3;
    const platform::scsi::Result result = platform::scsi::execute(handle, request);
    // In fixed-format sense data, the low nibble of byte 2 is the sense key and byte 12 is the
    // additional sense code.
    std::printf("unknown request_ok=%d status=%u sense_key=%u asc=0x%02x\n",
                result.request_ok ? 1 : 0, result.scsi_status, result.sense[2] & 0x0F,
                result.sense[12]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Needs a device and at least one step; usage errors exit with 2 and an open failure exits with
  // 1.
  if (argc < 3) {
    std::fprintf(stderr, "usage: storage_probe DEVICE STEP...\n");
    return 2;
  }
  Probe probe{platform::scsi::open_device(argv[1]), {}, {}};
  if (probe.handle == platform::scsi::kInvalidHandle) {
    std::fprintf(stderr, "storage_probe: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    // Every step uses LBA 4096, so a write64k and a read64k in different runs reach the same
    // blocks.
    const uint32_t lba = 4096;
    if (step == "inquiry") {
      probe.inquiry();
    } else if (step == "capacity") {
      probe.capacity();
    } else if (step == "tur") {
      probe.test_unit_ready();
    } else if (step == "eject") {
      probe.eject();
    } else if (step == "write64k") {
      probe.write64k(lba);
    } else if (step == "read64k") {
      probe.read64k(lba);
    } else if (step == "vendor") {
      probe.vendor_round_trip();
    } else if (step == "unknown") {
      probe.unknown();
    } else {
      std::fprintf(stderr, "storage_probe: unknown step %s\n", step.c_str());
      // Steps before the unknown one have already printed their lines.
      platform::scsi::close_device(probe.handle);
      return 2;
    }
  }
  platform::scsi::close_device(probe.handle);
  return 0;
}
