// What a disk may answer: the SG_IO outcome with its sense data as the Linux
// layer interprets it, and the standard commands' handling of any status,
// sense and data (INQUIRY, READ CAPACITY, TEST UNIT READY).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "component/commands/cstd_cmd_control.h"
#include "platform/scsi/scsi.h"
#include "platform/scsi/sg_io_outcome.h"

namespace scsi = platform::scsi;

namespace {

// Takes bytes off the front of the input; zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
  std::span<const uint8_t> bytes(size_t count) {
    count = std::min(count, size_);
    std::span<const uint8_t> taken(data_, count);
    data_ += count;
    size_ -= count;
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A disk whose every answer comes from the input.
class FuzzedDisk : public scsi::Backend {
 public:
  explicit FuzzedDisk(Input& input) : input_(input) {}
  scsi::Handle open(const std::string&) override { return scsi::handle_from_fd(3); }
  void close(scsi::Handle) override {}
  scsi::Result execute(scsi::Handle, const scsi::Request& request) override {
    scsi::SgCompletion completion;
    completion.ioctl_errno = input_.byte() % 4 == 0 ? EIO : 0;
    completion.status = input_.byte();
    completion.host_status = input_.byte() % 16;
    completion.driver_status = input_.byte();
    completion.status_written = input_.byte() % 2 == 0;
    completion.sense = input_.bytes(input_.byte() % 40);
    if (request.direction == scsi::Direction::kIn) {
      auto answer = input_.bytes(request.data.size());
      std::copy(answer.begin(), answer.end(), request.data.begin());
    }
    scsi::Result result = scsi::interpret(completion, request.status_preset);
    if (result.sense_length > result.sense.size() || (result.request_ok && result.last_error != 0))
      std::abort();  // an outcome that contradicts itself
    return result;
  }

 private:
  Input& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  scsi::ScopedBackend disk(std::make_shared<FuzzedDisk>(input));
  const scsi::Handle handle = scsi::open_device("/dev/sg0");
  osprey::commands::CSTDCMDControl commands;
  uint8_t inquiry[128];
  (void)commands.SendInquiry(handle, 0, 0, inquiry);
  uint8_t capacity[8];
  (void)commands.SendReadCapacity(handle, 0, 0, 1, capacity);
  uint8_t status = 0;
  (void)commands.SendTestUnitReady(handle, 0, 0, 0, &status);
  scsi::close_device(handle);
  return 0;
}
