/*
 * Carries out pass-through requests with the SG_IO ioctl on descriptors wrapped as handles.
 * execute fills an sg_io_hdr from the request, runs the ioctl and gathers errno, statuses and
 * sense into an SgCompletion, leaving the mapping to a Result to interpret().
 */
#include "platform/scsi/linux_backend.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/scsi/sg_io_outcome.h"

namespace platform::scsi {
namespace {

int sg_direction(const Request& request) {
  // A data phase of no bytes is no data phase, whatever the caller declared.
  if (request.data.empty())
    return SG_DXFER_NONE;
  switch (request.direction) {
    case Direction::kOut:
      return SG_DXFER_TO_DEV;
    case Direction::kIn:
      return SG_DXFER_FROM_DEV;
    case Direction::kNone:
      break;
  }
  return SG_DXFER_NONE;
}

// Clamped rather than wrapped: 5,000,000 s is 5,000,000,000 ms, above a 32-bit unsigned, so the
// largest unsigned is used instead.
unsigned timeout_ms(uint32_t seconds) {
  constexpr uint64_t kMax = std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(std::min<uint64_t>(uint64_t{seconds} * 1000, kMax));
}

}  // namespace

Handle LinuxBackend::open(const std::string& path) {
  // Write access is needed for commands that send data; a node we may only
  // read still answers the others.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Only a permission or read-only refusal is retried; any other error, such as a missing node,
  // fails with the first open's errno.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? kInvalidHandle : handle_from_fd(fd);
}

void LinuxBackend::close(Handle handle) {
  if (handle != kInvalidHandle)
    ::close(fd_from_handle(handle));
}

Result LinuxBackend::execute(Handle handle, const Request& request) {
  // The buffer is larger than mx_sb_len, so the driver never writes past it.
  std::array<uint8_t, 32> sense{};
  // cmdp is a non-const pointer while the request is const, so the command goes through a copy.
  std::array<uint8_t, kMaxCdbLength> cdb = request.cdb;

  sg_io_hdr_t header{};
  header.interface_id = 'S';
  header.dxfer_direction = sg_direction(request);
  header.cmd_len = request.cdb_length;
  header.mx_sb_len = static_cast<unsigned char>(kSenseLength);
  header.dxfer_len = static_cast<unsigned>(request.data.size());
  header.dxferp = request.data.empty() ? nullptr : request.data.data();
  header.cmdp = cdb.data();
  header.sbp = sense.data();
  header.timeout = timeout_ms(request.timeout_seconds);

  SgCompletion completion;
  if (handle == kInvalidHandle) {
    completion.ioctl_errno = EBADF;
  } else if (::ioctl(fd_from_handle(handle), SG_IO, &header) != 0) {
    // Falls back to EIO so that interpret() still sees a failure when errno was left 0.
    completion.ioctl_errno = errno != 0 ? errno : EIO;
  } else {
    completion.status = header.status;
    completion.host_status = header.host_status;
    completion.driver_status = header.driver_status;
    completion.sense =
        std::span<const uint8_t>(sense.data(), std::min<size_t>(header.sb_len_wr, kSenseLength));
  }
  return interpret(completion, request.status_preset);
}

}  // namespace platform::scsi
