/*
 * Builds the simulated flash drive for a scenario device: a FlashDrive configured from the
 * device's SCSI identity and serial, started from the scenario's settings and then from the saved
 * state in its state folder when one is given. The state is kept as two files, a JSON document and
 * a bulk file of large areas, each read with its own size bound. Writing goes through StateFiles,
 * by a save function that DeviceModels carries.
 */
#include "sim/machine/flash_drive_models.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"
#include "sim/machine/folder_files.h"
#include "sim/machine/generic_usb_device.h"
#include "sim/machine/state_files.h"
#include "sim/storage/flash_drive.h"

namespace sim {

using common::json::parse_json_bounded;

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxStateBytes = 4 << 20;
// Written sectors and pages; a drive used beyond this belongs in a test of
// its own, not in a simulation folder.
constexpr size_t kMaxBulkBytes = 256 << 20;

// Each empty or absent field of the spec keeps the FlashDriveConfig default, so a scenario names
// only what differs.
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

// The drive reports a failed load through `error`; this turns it into an exception prefixed by
// `source`, a file path or "settings".
void load_or_throw(storage::FlashDrive& drive, const nlohmann::json& document,
                   const std::string& source, const storage::BulkAreas* bulk = nullptr) {
  std::string error;
  if (!drive.load(document, &error, bulk)) {
    throw std::runtime_error(source + ": " + error);
  }
}

// The small JSON document, and the bulk data beside it.
StateFiles::Contents contents(const storage::FlashDrive& drive) {
  storage::BulkAreas bulk;
  const std::string document = drive.save(&bulk).dump(1) + "\n";
  return {{kFlashDriveBulkFile, storage::bulk_to_bytes(bulk)}, {kFlashDriveStateFile, document}};
}

void load_state(storage::FlashDrive& drive, const fs::path& dir) {
  const fs::path file = dir / kFlashDriveStateFile;
  const std::optional<std::string> text = read_regular_file(file, kMaxStateBytes);
  // With no state file yet, the drive keeps what the settings gave it.
  if (!text)
    return;
  nlohmann::json document;
  try {
    document = parse_json_bounded(*text);
  } catch (const std::exception& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
  const fs::path bulk_file = dir / kFlashDriveBulkFile;
  const std::optional<std::string> bulk_bytes = read_regular_file(bulk_file, kMaxBulkBytes);
  storage::BulkAreas bulk;
  // A missing bulk file loads as empty bulk areas rather than failing.
  if (bulk_bytes) {
    try {
      bulk = storage::bulk_from_bytes(*bulk_bytes);
    } catch (const std::exception& error) {
      throw std::runtime_error(bulk_file.string() + ": " + error.what());
    }
  }
  load_or_throw(drive, document, file.string(), &bulk);
}

}  // namespace

std::shared_ptr<ScsiTargetModel> scsi_disk_model(const ScsiSpec& spec) {
  // An absent vendor tag becomes an empty tag here, replacing the default tag that config_of would
  // otherwise keep.
  ScsiSpec foreign = spec;
  foreign.vendor_tag = spec.vendor_tag.value_or("");
  return std::make_shared<storage::FlashDrive>(config_of(foreign));
}

DeviceModels flash_drive_models(const UsbDeviceSpec& spec, const StateDir& state) {
  auto drive = std::make_shared<storage::FlashDrive>(config_of(spec));
  if (spec.settings.is_object() && !spec.settings.empty()) {
    load_or_throw(*drive, spec.settings, "settings");
  }
  std::function<void()> save;
  // The saved state is read after the settings, so it overrides them; remember records what was
  // just loaded as the starting point for write_changed. The closure holds shared pointers, so the
  // drive and the StateFiles live as long as the save function.
  if (state) {
    load_state_files([&] { load_state(*drive, *state); });
    auto files = std::make_shared<StateFiles>(*state);
    files->remember(contents(*drive));
    save = [drive, files] { files->write_changed(contents(*drive)); };
  }
  return DeviceModels{std::make_shared<GenericUsbDevice>(spec), drive, save};
}

}  // namespace sim
