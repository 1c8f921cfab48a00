// The simulated flash drive under simrun: unmodified sg3-utils tools and the
// shipped SG_IO code talk to it through /dev/sg0.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/machine/flash_drive_models.h"
#include "sim/storage/bulk_areas.h"
#include "tests/support/command_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testing_support::CommandOutcome;

class StorageEndToEnd : public testing::Test {
 protected:
  // Runs a command inside the simulation rooted at this test's temporary folder; stderr is merged
  // into the output, so has() also sees error messages.
  Outcome simrun(const std::string& command) {
    return testing_support::run_command(std::string(SIMRUN) + " --simulate=" + folder_.string() +
                                        " -- " + command + " 2>&1");
  }

  Outcome probe(const std::string& steps) {
    // Runs the storage probe against the simulated /dev/sg0 with the given steps, which print one
    // line each.
    return simrun(std::string(STORAGE_PROBE) + " /dev/sg0 " + steps);
  }

  static bool has(const Outcome& run, const std::string& text) {
    return run.output.find(text) != std::string::npos;
  }

  testing_support::TempFolder temp_;
  // A reference into temp_, which stays valid because temp_ is declared above it and lives as long
  // as the fixture.
  const fs::path& folder_ = temp_.path();
};

TEST_F(StorageEndToEnd, SgInqDecodesTheDrivesIdentity) {
  const Outcome run = simrun("sg_inq /dev/sg0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(has(run, "Peripheral device type: disk")) << run.output;
  EXPECT_TRUE(has(run, "RMB=1")) << run.output;
  EXPECT_TRUE(has(run, "Vendor identification: QRT")) << run.output;
  EXPECT_TRUE(has(run, "Product identification: Flash Disk")) << run.output;
  EXPECT_TRUE(has(run, "Product revision level: 1.00")) << run.output;
  EXPECT_TRUE(has(run, "Unit serial number: 0123456789AB")) << run.output;
}

TEST_F(StorageEndToEnd, SgReadcapDecodesTheCapacity) {
  const Outcome run = simrun("sg_readcap /dev/sg0");
  EXPECT_EQ(run.status, 0) << run.output;
  // 16777216 blocks of 512 bytes is 8589934592 bytes (8 GiB), and the last LBA is one less than
  // the block count.
  EXPECT_TRUE(has(run, "Last LBA=16777215 (0xffffff), Number of logical blocks=16777216"))
      << run.output;
  EXPECT_TRUE(has(run, "Logical block length=512 bytes")) << run.output;
  EXPECT_TRUE(has(run, "Device size: 8589934592 bytes")) << run.output;
}

TEST_F(StorageEndToEnd, SgRawSendsVendorBlocksAndDecodesTheSense) {
  // The flash ID read of the vendor set, 64 bytes in.
  const Outcome id =
      simrun("sg_raw -r 64 /dev/sg0 ee 90 00 00 00 00 82 00 05 00 00 00 00 00 00 00");
  EXPECT_EQ(id.status, 0) << id.output;
  EXPECT_TRUE(has(id, "ec d7 14 76 54")) << id.output;

  // An opcode the vendor set lacks must fail, which sg_raw shows as Illegal Request with an
  // invalid operation code and a nonzero exit status.
  const Outcome unknown = simrun("sg_raw /dev/sg0 ee 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_NE(unknown.status, 0) << unknown.output;
  EXPECT_TRUE(has(unknown, "Illegal Request")) << unknown.output;
  EXPECT_TRUE(has(unknown, "Invalid command operation code")) << unknown.output;
}

TEST_F(StorageEndToEnd, ShippedSgIoCodeRunsTheCommandSet) {
  // The steps run in order in one process, so the second tur follows eject and reports status 2,
  // CHECK CONDITION, where the first one reported 0.
  const Outcome run = probe("inquiry capacity tur vendor unknown write64k read64k eject tur");
  EXPECT_EQ(run.status, 0) << run.output;
  // The inquiry fields are printed at their fixed widths, so vendor and product keep their
  // trailing space padding.
  EXPECT_EQ(run.output,
            "inquiry result=1 vendor=QRT      product=Flash Disk       tag=VU3A\n"
            "capacity result=1 last=0x00ffffff length=512\n"
            "tur result=1 status=0\n"
            "vendor write=1 read=1 match=1 lun_write=1 lun_read=1 lun_match=1 id=1 maker=0xec\n"
            "unknown request_ok=1 status=2 sense_key=5 asc=0x20\n"
            "write64k result=1\n"
            "read64k result=1 match=1\n"
            "eject result=1\n"
            "tur result=1 status=2\n");
}

TEST_F(StorageEndToEnd, DriveStateStaysInTheSimulationFolder) {
  // The write runs in one simrun process and the read at the end in another, so the data must come
  // back from the files checked here.
  ASSERT_EQ(probe("write64k").output, "write64k result=1\n");
  // State is kept per port path under state/ in the simulation folder.
  const fs::path dir = folder_ / "state" / "2-1.2";
  ASSERT_TRUE(fs::exists(dir / sim::kFlashDriveStateFile));
  std::ifstream in(dir / sim::kFlashDriveStateFile);
  const nlohmann::json document = nlohmann::json::parse(in);
  EXPECT_EQ(document.at("capacity_blocks"), 16777216);
  std::ifstream bulk_in(dir / sim::kFlashDriveBulkFile, std::ios::binary);
  const std::string bulk_bytes{std::istreambuf_iterator<char>(bulk_in), {}};
  const sim::storage::BulkAreas bulk = sim::storage::bulk_from_bytes(bulk_bytes);
  ASSERT_TRUE(bulk.count("disk"));
  // A 64 KiB write in 4 KiB chunks makes 16 chunks; any other count would mean the disk area holds
  // more, or less, than this one write.
  EXPECT_EQ(bulk.at("disk").size(), 16u) << "64 KiB in 4 KiB chunks, nothing else";

  EXPECT_EQ(probe("read64k").output, "read64k result=1 match=1\n");
}

}  // namespace
