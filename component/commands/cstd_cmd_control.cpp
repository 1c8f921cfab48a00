/*
 * Defines the standard-command controller's constructor, which only writes one debug trace line.
 */
#include "component/commands/cstd_cmd_control.h"

#include "platform/trace/trace.h"

namespace osprey::commands {

CSTDCMDControl::CSTDCMDControl() {
  platform::trace::debug("Create CSTDCMDControl class");
}

}  // namespace osprey::commands
