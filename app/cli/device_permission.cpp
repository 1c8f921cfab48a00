/*
 * Finds the first supported controller on the USB bus and, when this user may not open its device
 * node, returns that node along with advice about the udev rule.
 */
#include "app/cli/device_permission.h"

#include "platform/usb/usb.h"
#include "usbflash/usb_access.h"

namespace app::cli {

// Only the first supported device is checked: the function returns on it whether or not access is
// denied.
std::optional<std::string> inaccessible_controller_node(NodeAccessCheck access) {
  platform::usb::Backend& usb = platform::usb::current();
  usb.init();
  usb.find_busses();
  usb.find_devices();
  for (const platform::usb::Bus& bus : usb.get_busses()) {
    for (const platform::usb::Device& device : bus.devices) {
      if (!usbflash::is_supported(device.descriptor))
        continue;
      // Bus and device names form the node path; for example, bus 001 and device 004 give
      // /dev/bus/usb/001/004.
      std::string node = "/dev/bus/usb/" + bus.dirname + "/" + device.filename;
      if (access(node) == platform::files::NodeAccess::kDenied)
        return node;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string permission_advice(const std::string& node) {
  return std::string("A PX720 controller is attached, but this user may not open ") + node +
         ". Install the udev rule " + kUdevRuleFile +
         " (it comes with the package, in the udev rules folder such as /etc/udev/rules.d),"
         " then run 'udevadm control --reload' and plug the controller in again.";
}

}  // namespace app::cli
