#include "sim/machine/model_factories.h"

#include "sim/machine/generic_usb_device.h"
#include "sim/machine/px720_factory.h"

namespace sim {

const ModelFactory* ModelFactories::find(const std::string& model) const {
  auto it = factories_.find(model);
  return it == factories_.end() ? nullptr : &it->second;
}

ModelFactories default_model_factories() {
  ModelFactories factories;
  auto generic = [](const UsbDeviceSpec& spec, const StateDir&) {
    return DeviceModels{std::make_shared<GenericUsbDevice>(spec), nullptr, {}};
  };
  factories.add("generic", generic);
  factories.add("hub", generic);
  // The flash drive's USB side is plain; its behaviour is its SCSI target,
  // which Machine attaches through scsi_target().
  factories.add("flash_drive", generic);
  factories.add("px720", make_px720);
  return factories;
}

}  // namespace sim
