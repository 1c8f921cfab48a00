#pragma once
// The flash drive of a scenario: a plain USB side and the storage
// controller behind SCSI. The scenario's "settings" hold the starting state
// (same keys as the saved state); the state then lives in the device's
// state folder and persists from run to run.

#include "sim/machine/model_factories.h"

namespace sim {

inline constexpr const char* kFlashDriveStateFile = "flash_drive.json";
// Sectors, pages and other large areas of the state (see sim/storage/bulk_areas.h).
inline constexpr const char* kFlashDriveBulkFile = "flash_drive.bin";

// Throws std::runtime_error naming the file or setting that is malformed.
DeviceModels flash_drive_models(const UsbDeviceSpec& spec, const StateDir& state);

// The SCSI target of a disk that is not on USB: a drive of another maker
// unless its scenario entry gives a vendor tag; it keeps no state.
std::shared_ptr<ScsiTargetModel> scsi_disk_model(const ScsiSpec& spec);

}  // namespace sim
