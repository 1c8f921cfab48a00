#pragma once
// How a scenario's "model" names become device models. A simulation folder
// keeps each device's state in its own folder; in-memory machines pass none.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/core/scsi_target_model.h"
#include "sim/core/usb_device_model.h"
#include "sim/machine/scenario.h"

namespace sim {

struct DeviceModels {
  std::shared_ptr<UsbDeviceModel> usb;
  std::shared_ptr<ScsiTargetModel> scsi;  // for devices with a "scsi" entry
  std::function<void()> save;             // writes the state back; may be empty
};

using StateDir = std::optional<std::filesystem::path>;
using ModelFactory = std::function<DeviceModels(const UsbDeviceSpec&, const StateDir&)>;
using ScsiTargetFactory =
    std::function<std::shared_ptr<ScsiTargetModel>(const UsbDeviceSpec&, const StateDir&)>;

class ModelFactories {
 public:
  void add(const std::string& model, ModelFactory factory) { factories_[model] = factory; }
  const ModelFactory* find(const std::string& model) const;

  // The SCSI target behind a mass-storage device ("flash_drive"); without
  // one such a device shows only on USB.
  void set_scsi_target(ScsiTargetFactory factory) { scsi_target_ = std::move(factory); }
  const ScsiTargetFactory& scsi_target() const { return scsi_target_; }

 private:
  std::map<std::string, ModelFactory> factories_;
  ScsiTargetFactory scsi_target_;
};

// "hub", "generic", "flash_drive" and "px720".
ModelFactories default_model_factories();

}  // namespace sim
