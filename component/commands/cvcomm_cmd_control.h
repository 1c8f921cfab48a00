#pragma once
// The maker's vendor SCSI commands. Holds no data: every command takes the
// open disk handle and its parameters.

namespace osprey::commands {

class CVCommCMDControl {
 public:
  CVCommCMDControl();
};

}  // namespace osprey::commands
