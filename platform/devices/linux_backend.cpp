#include "platform/devices/linux_backend.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devices/linux_facts.h"

namespace platform::devices {
namespace {

class ExclusiveOpen final : public VolumeLock {
 public:
  explicit ExclusiveOpen(int fd) : fd_(fd) {}
  ~ExclusiveOpen() override { ::close(fd_); }

 private:
  int fd_;
};

// Opens a node for the length of one request.
class NodeFile {
 public:
  NodeFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~NodeFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  NodeFile(const NodeFile&) = delete;
  NodeFile& operator=(const NodeFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

MachineFacts LinuxBackend::gather() {
  return gather_linux_facts(mount_table_);
}

// The kernel refuses an exclusive open while the volume is mounted or
// someone else holds it exclusively, and refuses mounts while we hold it.
std::unique_ptr<VolumeLock> LinuxBackend::acquire_lock(const DiskFacts& /*disk*/,
                                                       const VolumeFacts& volume, int& error) {
  const int fd = ::open(volume.block_node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return std::make_unique<ExclusiveOpen>(fd);
}

// Innermost mounts first, so that stacked mounts come off in order.
int LinuxBackend::dismount(const DiskFacts& /*disk*/, const VolumeFacts& volume) {
  int first_error = 0;
  for (auto point = volume.mount_points.rbegin(); point != volume.mount_points.rend(); ++point) {
    if (::umount2(point->c_str(), 0) != 0 && first_error == 0)
      first_error = errno;
  }
  return first_error;
}

int LinuxBackend::reread_partitions(const DiskFacts& disk) {
  NodeFile node(disk.block_node, O_RDONLY);
  if (node.fd() < 0)
    return errno;
  return ::ioctl(node.fd(), BLKRRPART) == 0 ? 0 : errno;
}

int LinuxBackend::remove(const UsbDeviceFacts& device) {
  NodeFile attribute("/sys" + device.place + "/remove", O_WRONLY);
  if (attribute.fd() < 0)
    return errno;
  return ::write(attribute.fd(), "1", 1) == 1 ? 0 : errno;
}

}  // namespace platform::devices
