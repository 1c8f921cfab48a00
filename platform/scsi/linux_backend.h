#pragma once
// Pass-through requests with the SG_IO ioctl on an opened SCSI generic or
// block node (/dev/sgN, /dev/sdX).

#include "platform/scsi/scsi.h"

namespace platform::scsi {

class LinuxBackend final : public Backend {
 public:
  Handle open(const std::string& path) override;
  void close(Handle handle) override;
  Result execute(Handle handle, const Request& request) override;
};

}  // namespace platform::scsi
