#pragma once
// Runs a vendor command method on the handle at a disk index.

#include <memory>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/disk_table.h"
#include "component/frame/status_keeper.h"
#include "osprey.h"

namespace osprey::frame {

// 0 when the command object could not be made (failed allocation). The
// object keeps the outcome, named after `method`.
template <typename Send>
int32_t with_vendor(StatusKeeper& keeper, const char* method,
                    const std::unique_ptr<commands::CVCommCMDControl>& vendor, HANDLE* handles,
                    BYTE index, Send send) {
  commands::clear_failed_request();
  const int32_t result = vendor ? send(*vendor, commands::handle_at(handles, index)) : 0;
  keeper.keep(result != 0 ? commands::succeeded() : commands::request_failed(method));
  return result;
}

}  // namespace osprey::frame
