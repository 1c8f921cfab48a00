#include "component/commands/cvcomm_cmd_control.h"

#include "platform/trace/trace.h"

namespace osprey::commands {

CVCommCMDControl::CVCommCMDControl() {
  platform::trace::debug("Create CVCommCMDControl class");
}

}  // namespace osprey::commands
