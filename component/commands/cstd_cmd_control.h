#pragma once
// Standard SCSI commands. Holds no data: every command takes the open disk
// handle and its parameters.

namespace osprey::commands {

class CSTDCMDControl {
 public:
  CSTDCMDControl();
};

}  // namespace osprey::commands
