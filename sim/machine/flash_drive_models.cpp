#include "sim/machine/flash_drive_models.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/machine/generic_usb_device.h"
#include "sim/storage/flash_drive.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

storage::FlashDriveConfig config_of(const ScsiSpec& scsi) {
  storage::FlashDriveConfig config;
  config.identity.vendor = scsi.vendor.empty() ? config.identity.vendor : scsi.vendor;
  config.identity.product = scsi.product.empty() ? config.identity.product : scsi.product;
  config.identity.revision = scsi.revision.empty() ? config.identity.revision : scsi.revision;
  config.identity.vendor_tag = scsi.vendor_tag.value_or(config.identity.vendor_tag);
  return config;
}

storage::FlashDriveConfig config_of(const UsbDeviceSpec& spec) {
  storage::FlashDriveConfig config =
      spec.scsi ? config_of(*spec.scsi) : storage::FlashDriveConfig{};
  if (!spec.serial.empty()) {
    config.identity.serial = spec.serial;
  }
  return config;
}

void load_or_throw(storage::FlashDrive& drive, const nlohmann::json& document,
                   const std::string& source) {
  std::string error;
  if (!drive.load(document, &error)) {
    throw std::runtime_error(source + ": " + error);
  }
}

// Writes beside the file first, so a failed save leaves the old state whole.
void write_state(const fs::path& file, const nlohmann::json& document) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << document.dump(1) << '\n';
    if (!out.flush()) {
      throw std::runtime_error(partial.string() + ": cannot write the drive's state");
    }
  }
  fs::rename(partial, file);
}

}  // namespace

std::shared_ptr<ScsiTargetModel> scsi_disk_model(const ScsiSpec& spec) {
  ScsiSpec foreign = spec;
  foreign.vendor_tag = spec.vendor_tag.value_or("");
  return std::make_shared<storage::FlashDrive>(config_of(foreign));
}

DeviceModels flash_drive_models(const UsbDeviceSpec& spec, const StateDir& state) {
  auto drive = std::make_shared<storage::FlashDrive>(config_of(spec));
  if (spec.settings.is_object() && !spec.settings.empty()) {
    load_or_throw(*drive, spec.settings, "flash drive settings");
  }
  std::function<void()> save;
  if (state) {
    const fs::path file = *state / kFlashDriveStateFile;
    if (fs::exists(file)) {
      std::ifstream in(file);
      const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
      if (document.is_discarded()) {
        throw std::runtime_error(file.string() + ": not valid JSON");
      }
      load_or_throw(*drive, document, file.string());
    }
    save = [drive, file] { write_state(file, drive->save()); };
  }
  return DeviceModels{std::make_shared<GenericUsbDevice>(spec), drive, save};
}

}  // namespace sim
