/*
 * Maps model names to factories that build a device's models; `generic` serves both plain devices
 * and hubs.
 */
#include "sim/machine/model_factories.h"

#include <stdexcept>

#include "sim/machine/flash_drive_models.h"
#include "sim/machine/generic_usb_device.h"
#include "sim/machine/px720_factory.h"

namespace sim {

const ModelFactory* ModelFactories::find(const std::string& model) const {
  auto it = factories_.find(model);
  return it == factories_.end() ? nullptr : &it->second;
}

ModelFactories default_model_factories() {
  ModelFactories factories;
  // Builds only a USB model, with no SCSI target and no save, so the state folder is ignored.
  auto generic = [](const UsbDeviceSpec& spec, const StateDir&) {
    // Nothing would read them.
    if (!spec.settings.empty())
      throw std::invalid_argument("settings: the " + spec.model + " model takes none");
    return DeviceModels{std::make_shared<GenericUsbDevice>(spec), nullptr, {}};
  };
  factories.add("generic", generic);
  factories.add("hub", generic);
  factories.add("flash_drive", flash_drive_models);
  factories.add("px720", make_px720);
  return factories;
}

}  // namespace sim
