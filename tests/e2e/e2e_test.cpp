// The shipped USB code (libusb-0.1 through platform/usb and usbflash) and
// unmodified system tools, against the simulated machine under simrun.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "sim/px720/px720.h"
#include "tests/support/command_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testing_support::CommandOutcome;

// Each test gets its own temporary folder, which simrun is told to simulate; what is written
// there, such as scenario.json or the flash image under state/1-2, stays between commands of the
// same test, so one run's writes are seen by the next.
class EndToEnd : public testing::Test {
 protected:
  Outcome simrun(const std::string& command) {
    // SIMRUN and USBFLASH_PROBE are paths supplied at build time; everything after "--" runs as an
    // ordinary command in the simulated machine, and the outcome carries its exit status and
    // captured output.
    return testing_support::run_command(std::string(SIMRUN) + " --simulate=" + folder_.string() +
                                        " -- " + command);
  }

  Outcome probe(const std::string& arguments) {
    return simrun(std::string(USBFLASH_PROBE) + " " + arguments);
  }

  // The temporary ofstream is closed, flushing the JSON, at the end of this statement, before any
  // later simrun reads the scenario.
  void write_scenario(const std::string& json) { std::ofstream(folder_ / "scenario.json") << json; }

  testing_support::TempFolder temp_;
  // A reference into temp_, valid because temp_ is declared first and so is constructed before
  // this member is initialised.
  const fs::path& folder_ = temp_.path();
};

TEST_F(EndToEnd, LsusbListsTheSimulatedMachine) {
  Outcome all = simrun("lsusb");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.output.find("Bus 001 Device 003: ID 2109:0102"), std::string::npos) << all.output;
  EXPECT_NE(all.output.find("Bus 002 Device 003: ID 1209:0001 "), std::string::npos) << all.output;
  // The short listing prefers the hardware database's names where it has the
  // identity; the strings the drive itself reports show in the long one.
  Outcome drive = simrun("lsusb -v -d 1209:0001");
  EXPECT_EQ(drive.status, 0);
  EXPECT_NE(drive.output.find("iProduct                2 Flash Disk"), std::string::npos)
      << drive.output;
  // Filtering by the controller's identity must leave the flash drive out of the listing.
  Outcome one = simrun("lsusb -d 2109:0102");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.output.find("1209:0001"), std::string::npos) << one.output;
  EXPECT_NE(one.output.find("2109:0102"), std::string::npos) << one.output;
}

TEST_F(EndToEnd, ScsiToolsSeeTheFlashDrive) {
  Outcome inquiry = simrun("sg_inq /dev/sg0");
  EXPECT_EQ(inquiry.status, 0);
  EXPECT_NE(inquiry.output.find("Vendor identification: QRT"), std::string::npos) << inquiry.output;
  EXPECT_NE(inquiry.output.find("Product identification: Flash Disk"), std::string::npos)
      << inquiry.output;
  Outcome capacity = simrun("sg_readcap /dev/sdb");
  EXPECT_EQ(capacity.status, 0);
  EXPECT_NE(capacity.output.find("Logical block length=512 bytes"), std::string::npos)
      << capacity.output;
}

TEST_F(EndToEnd, ControllerIsFoundAmongOtherDevicesAndReportsItsVersion) {
  Outcome presence = probe("presence");
  // The controller is picked out among the other USB devices, and transfers=0 shows presence is
  // decided without any vendor command.
  EXPECT_EQ(presence.output, "result=1 device=2109:0102 transfers=0\n");
  // The record ends as the four version bytes and the device identity; the
  // request's own line goes to standard output.
  Outcome version = probe("version");
  EXPECT_EQ(version.output,
            "\nCALL_VDR_READ\nrecord=8208090121090102 result=1 device=2109:0102 transfers=1\n");
}

TEST_F(EndToEnd, RegisterWrittenInOneRunIsReadInTheNext) {
  // The read is a separate process, so getting 0x5a back shows the register value was kept by the
  // simulated machine between runs; the probe prints it in lowercase.
  EXPECT_EQ(probe("write-register 0x2AE4 0x5A").output, "result=1 device=2109:0102 transfers=1\n");
  EXPECT_EQ(probe("read-register 0x2AE4").output,
            "value=0x5a result=1 device=2109:0102 transfers=1\n");
}

TEST_F(EndToEnd, OnlySupportedControllersAreOpened) {
  // A controller whose product is 0x0103 is not opened: presence answers 0 and the identity stays
  // 0000:0000. Adding a device with identity 17EF:7212 on port 3 makes the probe choose that one.
  write_scenario(R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
      {"port": 1, "model": "px720", "vendor_id": "0x2109", "product_id": "0x0103"}]}]}]})");
  EXPECT_EQ(probe("presence").output, "result=0 device=0000:0000 transfers=0\n");
  write_scenario(R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1, "devices": [
      {"port": 1, "model": "px720", "vendor_id": "0x2109", "product_id": "0x0103"},
      {"port": 3, "model": "px720", "vendor_id": "0x17EF", "product_id": "0x7212"}]}]}]})");
  EXPECT_EQ(probe("presence").output, "result=1 device=17ef:7212 transfers=0\n");
}

TEST_F(EndToEnd, DownloadProgramsTheFlashAndTheNewVersionShowsNextRun) {
  // The synthetic image carries the version bytes 82 08 09 02, so after the download the version
  // record's start changes from 82080901 to 82080902.
  std::vector<uint8_t> image = sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x02});
  fs::path image_file = folder_ / "image.bin";
  std::ofstream(image_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  Outcome download = probe("download " + image_file.string());
  EXPECT_EQ(download.status, 0);
  // rfind at position 0 is a prefix check, leaving the transfer count unchecked.
  EXPECT_EQ(download.output.rfind("result=1 device=2109:0102 transfers=", 0), 0u)
      << download.output;

  // The controller at port path 1-2 keeps its flash in this file; the image must appear byte for
  // byte at its start, and anything past the image's length is ignored.
  std::ifstream flash_file(folder_ / "state" / "1-2" / "flash.bin", std::ios::binary);
  std::vector<uint8_t> flash{std::istreambuf_iterator<char>(flash_file),
                             std::istreambuf_iterator<char>()};
  ASSERT_GE(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_EQ(probe("version").output,
            "\nCALL_VDR_READ\nrecord=8208090221090102 result=1 device=2109:0102 transfers=1\n");
}

}  // namespace
