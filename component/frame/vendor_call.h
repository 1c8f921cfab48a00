#pragma once
// Runs a vendor command method on the handle at a disk index.

#include <memory>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/disk_table.h"
#include "osprey.h"

namespace osprey::frame {

// 0 when the command object could not be made (failed allocation).
template <typename Send>
int32_t with_vendor(const std::unique_ptr<commands::CVCommCMDControl>& vendor, HANDLE* handles,
                    BYTE index, Send send) {
  return vendor ? send(*vendor, commands::handle_at(handles, index)) : 0;
}

}  // namespace osprey::frame
