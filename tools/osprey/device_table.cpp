/*
 * Keeps a fixed table of device handles, putting each newly opened device in the first free entry
 * and closing every open entry when the table is destroyed. When an open fails, the message gives
 * the errno text followed by a hint chosen by advice.
 */
#include "tools/osprey/device_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/scsi/scsi.h"

namespace osprey::tool {
namespace {

const char* advice(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "; is the drive attached? (--simulate runs against the simulated machine)";
    case EACCES:
    case EPERM:
      return "; the node needs read and write access (root, or a group such as disk)";
    default:
      return "";
  }
}

}  // namespace

DeviceTable::DeviceTable() {
  for (HANDLE& handle : handles_)
    handle = INVALID_HANDLE_VALUE;
}

DeviceTable::~DeviceTable() {
  for (int index = 0; index < OSPREY_DISK_HANDLES; ++index)
    close(static_cast<BYTE>(index));
}

std::optional<BYTE> DeviceTable::open(const std::string& path) {
  for (int index = 0; index < OSPREY_DISK_HANDLES; ++index) {
    if (handles_[index] != INVALID_HANDLE_VALUE)
      continue;
    // errno is cleared first, so an open that fails without setting it is reported as EIO rather
    // than with a stale error.
    errno = 0;
    const HANDLE handle = platform::scsi::open_device(path);
    if (handle == INVALID_HANDLE_VALUE) {
      const int error = errno;
      std::fprintf(stderr, "osprey: cannot open %s: %s%s\n", path.c_str(),
                   std::strerror(error != 0 ? error : EIO), advice(error));
      return std::nullopt;
    }
    handles_[index] = handle;
    // The free entry's position is returned as the index the component is given together with the
    // table.
    return static_cast<BYTE>(index);
  }
  std::fprintf(stderr, "osprey: cannot open %s: all %d table entries are in use\n", path.c_str(),
               OSPREY_DISK_HANDLES);
  return std::nullopt;
}

// Closing a free entry does nothing, which is why the destructor can call close on every index.
void DeviceTable::close(BYTE index) {
  if (handles_[index] == INVALID_HANDLE_VALUE)
    return;
  platform::scsi::close_device(handles_[index]);
  handles_[index] = INVALID_HANDLE_VALUE;
}

}  // namespace osprey::tool
