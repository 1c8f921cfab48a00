#pragma once
// Runs a command method, keeping its outcome for the status interface.

#include <memory>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/disk_table.h"
#include "component/frame/status_keeper.h"
#include "osprey.h"

namespace osprey::frame {

// Runs `send`; the object keeps its outcome, named after `method`, with
// the request that failed, if one did.
template <typename Send>
int32_t with_outcome(StatusKeeper& keeper, const char* method, Send send) {
  commands::clear_failed_request();
  const int32_t result = send();
  keeper.keep(result != 0 ? commands::succeeded() : commands::request_failed(method));
  return result;
}

// 0 when the command object could not be made (failed allocation).
template <typename Send>
int32_t with_vendor(StatusKeeper& keeper, const char* method,
                    const std::unique_ptr<commands::CVCommCMDControl>& vendor, HANDLE* handles,
                    BYTE index, Send send) {
  return with_outcome(keeper, method, [&] {
    return vendor ? send(*vendor, commands::handle_at(handles, index)) : 0;
  });
}

}  // namespace osprey::frame
