/*
 * Checks that flash_drive_models turns a USB device spec into a drive. The spec's SCSI identity
 * and serial, and its JSON settings, must reach the drive's state, and a zero capacity is
 * rejected. With a state folder, the returned save writes a state file that a later call loads
 * back. A state file that fails to load raises a runtime_error, and for a schema mismatch the
 * message names the file. Each test gets its own temporary folder.
 */
#include "sim/machine/flash_drive_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/storage/flash_drive.h"
#include "tests/sim/storage/drive_host.h"
#include "tests/support/temp_folder.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using storage::FlashDrive;
using storage::FlashDriveState;

UsbDeviceSpec drive_spec() {
  UsbDeviceSpec spec;
  spec.model = "flash_drive";
  spec.serial = "SERIAL42";
  spec.scsi = ScsiSpec{"sg0", "sdb", "E", 0, "ACME", "Stick", "2.10"};
  return spec;
}

class FlashDriveModels : public ::testing::Test {
 protected:
  // Relies on flash_drive_models putting a FlashDrive behind the scsi pointer. static_pointer_cast
  // checks nothing at run time.
  static FlashDrive& drive_of(const DeviceModels& models) {
    return *std::static_pointer_cast<FlashDrive>(models.scsi);
  }

  testing_support::TempFolder temp_;
  // temp_ is declared first, so it is built before this reference binds to its path.
  const fs::path& folder_ = temp_.path();
};

TEST_F(FlashDriveModels, IdentityAndSettingsComeFromTheScenario) {
  UsbDeviceSpec spec = drive_spec();
  spec.settings = nlohmann::json::parse(
      R"({"capacity_blocks": 2048, "nand": {"geometry": {"ce_count": 2, "blocks_per_chip": 128}}})");
  // Without a folder there is no save function, so state lives only in memory.
  const DeviceModels models = flash_drive_models(spec, std::nullopt);
  ASSERT_TRUE(models.usb);
  EXPECT_FALSE(models.save) << "nothing to keep without a folder";
  drive_of(models).with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.identity.vendor, "ACME");
    EXPECT_EQ(s.identity.product, "Stick");
    EXPECT_EQ(s.identity.revision, "2.10");
    EXPECT_EQ(s.identity.serial, "SERIAL42");
    EXPECT_EQ(s.capacity_blocks(), 2048u);
    EXPECT_EQ(s.nand.geometry().ce_count, 2);
    EXPECT_EQ(s.nand.geometry().blocks_per_chip, 128u);
  });

  // Zero blocks is refused while the models are built.
  spec.settings = nlohmann::json::parse(R"({"capacity_blocks": 0})");
  EXPECT_THROW(flash_drive_models(spec, std::nullopt), std::runtime_error);
}

TEST_F(FlashDriveModels, StateIsSavedAndLoadedFromTheStateFolder) {
  {
    const DeviceModels models = flash_drive_models(drive_spec(), folder_);
    ASSERT_TRUE(models.save);
    using namespace storage::testing;
    ASSERT_EQ(
        write(drive_of(models),
              vendor(storage::kVendorRegister, storage::kAccessRegisterWrite, 0x1234, 1), {0x5A})
            .status,
        kScsiGood);
    models.save();
  }
  ASSERT_TRUE(fs::exists(folder_ / kFlashDriveStateFile));
  // Saving leaves no file with the .partial suffix beside the state file.
  EXPECT_FALSE(fs::exists(folder_ / (std::string(kFlashDriveStateFile) + ".partial")));
  const DeviceModels again = flash_drive_models(drive_spec(), folder_);
  EXPECT_EQ(
      drive_of(again).with_state([](const FlashDriveState& s) { return s.register_at(0x1234); }),
      0x5A);
}

TEST_F(FlashDriveModels, AMalformedStateFileIsNamedInTheError) {
  // Well-formed JSON whose lun_config has the wrong shape. The error must still point at the file.
  std::ofstream(folder_ / kFlashDriveStateFile) << R"({"lun_config": "00"})";
  try {
    flash_drive_models(drive_spec(), folder_);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(kFlashDriveStateFile), std::string::npos)
        << error.what();
  }
  // Text that is not JSON at all fails too.
  std::ofstream(folder_ / kFlashDriveStateFile) << "{ not json";
  EXPECT_THROW(flash_drive_models(drive_spec(), folder_), std::runtime_error);
}

}  // namespace
}  // namespace sim
