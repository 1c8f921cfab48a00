// Why a NAND step or a vendor method failed, read through IOspreyStatus:
// a device fault planned in the simulated drive shows as the outcome's
// kind, its text, the failing command and its sense.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/storage_integration/nand_production_fixture.h"

namespace nand_test {
namespace {

using sim::storage::CommandKind;
using sim::storage::Fault;
using sim::storage::FaultKind;

constexpr uint16_t kPages = 64;

class StepOutcome : public NandProduction {
 protected:
  OspreyOutcome outcome() {
    osprey::testing::ComPtr<IOspreyStatus> status;
    EXPECT_EQ(ctrl_->QueryInterface(IID_IOspreyStatus, status.out()), S_OK);
    OspreyOutcome out{};
    EXPECT_EQ(status->GetLastOutcome(&out), 1);
    return out;
  }

  OspreyStepCounts counts() {
    osprey::testing::ComPtr<IOspreyStatus> status;
    EXPECT_EQ(ctrl_->QueryInterface(IID_IOspreyStatus, status.out()), S_OK);
    OspreyStepCounts out{};
    EXPECT_EQ(status->GetStepCounts(&out), 1);
    return out;
  }

  // One pair of system blocks among the first 64 blocks.
  void search_record() {
    info_.productionMode = 0;
    info_.blockPairs = 1;
    info_.systemSearchPages = 64 * kPages;
  }

  int32_t scan(UFDBlockMap* map, WORD pages) {
    return ctrl_->ScanFlashBlock(handles_.data(), kIndex, map, pages, 0, 0);
  }

  // The record of a one-plane table build over the scanned flash.
  UFDFlashInfo build_record(const NandGeometry& g) const {
    UFDFlashInfo info{};
    info.tableChips = static_cast<BYTE>(g.ce_count * g.ch_count);
    info.logBlockGroups = 4;
    info.freeBlockGroups = 4;
    info.planeNumber = 2;
    info.actualPages = g.pages_per_block;
    info.sectorsPerPage = g.sectors_per_page;
    info.bitErrorLimit = 8;
    info.baseFlashType = 0x1022;
    info.productionMode = 16;
    return info;
  }

  int32_t check_tables(const NandGeometry& g) {
    osprey::testing::ComPtr<IOspreyStatus> status;
    EXPECT_EQ(ctrl_->QueryInterface(IID_IOspreyStatus, status.out()), S_OK);
    OspreyTableGeometry geometry{};
    geometry.pagesPerBlock = g.pages_per_block;
    geometry.ceCount = g.ce_count;
    geometry.chCount = g.ch_count;
    geometry.blocksPerChip = g.blocks_per_chip;
    geometry.sectorsPerPage = g.sectors_per_page;
    geometry.planes = 2;
    auto report = std::make_unique<OspreyTableReport>();
    return status->CheckUFDSystemTable(handles_.data(), kIndex, &geometry, nullptr, nullptr,
                                       report.get());
  }

  int32_t build(UFDBlockMap* map, UFDFlashInfo& info) {
    UFDSystemInfo system{};
    system.sectorsPerBlock = static_cast<WORD>(kPages * 8);
    system.sectorFactorMultiplier = 1;
    return ctrl_->BuildUFDSystemTable(handles_.data(), kIndex, map, &info, &system);
  }
};

std::string text_of(const OspreyOutcome& outcome) {
  return std::string(outcome.text, strnlen(outcome.text, sizeof outcome.text));
}

// Each step with a fault on the command it cannot do without: the outcome
// names the step, the command, the chip where the step knows it, and the
// device's answer.
TEST_F(StepOutcome, ADeviceFaultNamesTheStepTheCommandAndTheSense) {
  const NandGeometry two_chips = geometry(2, 1024, kPages);
  struct Case {
    const char* step;
    Fault fault;
    std::function<int32_t()> run;
    DWORD kind;
    const char* text;
    uint8_t sub_code;  // of the failing vendor command
  } cases[] = {
      {"scan, first chip",
       {FaultKind::kCheckCondition, 1, 100, 0, CommandKind::kBlockStatus},
       [&] { return scan(set_->maps[0], kPages); },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "scan: block status read of chip 0 failed: MEDIUM ERROR 03/11/00",
       0x51},
      // Two groups of four reports per chip: the ninth report is chip 1's.
      {"scan, second chip",
       {FaultKind::kCheckCondition, 9, 100, 0, CommandKind::kBlockStatus},
       [&] { return scan(set_->maps[0], kPages); },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "scan: block status read of chip 1 failed: MEDIUM ERROR 03/11/00",
       0x51},
      {"scan, no answer",
       {FaultKind::kTimeOut, 1, 100, 0, CommandKind::kBlockStatus},
       [&] { return scan(set_->maps[0], kPages); },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "scan: block status read of chip 0 failed: no answer (Connection timed out)",
       0x51},
      {"sorting",
       {FaultKind::kCheckCondition, 1, 100, 0, CommandKind::kErase},
       [&] { return find(set_->maps[0]); },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "sorting: block erase of chip 0 failed: MEDIUM ERROR 03/51/00",
       0x95},
      {"system block search",
       {FaultKind::kCheckCondition, 1, 100000, 0, CommandKind::kPageWrite},
       [&] {
         search_record();
         return find(set_->maps[0]);
       },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "system block search: page write failed: MEDIUM ERROR 03/0C/00",
       0x95},
      {"table build",
       {FaultKind::kCheckCondition, 1, 100000, 0, CommandKind::kPageWrite},
       [&] {
         UFDFlashInfo info = build_record(two_chips);
         return build(set_->maps[0], info);
       },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "table build: page write failed: MEDIUM ERROR 03/0C/00",
       0x95},
      {"table check",
       {FaultKind::kCheckCondition, 1, 100000, 0, CommandKind::kSpareRead},
       [&] { return check_tables(two_chips); },
       OSPREY_OUTCOME_DEVICE_ERROR,
       "table check: the spare read of row 0x00000000 failed: MEDIUM ERROR 03/11/00",
       0x95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    flash(two_chips, [](FlashDriveState&) {});
    drive_->inject(c.fault);

    EXPECT_EQ(c.run(), 0);

    const OspreyOutcome out = outcome();
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(text_of(out), c.text);
    EXPECT_EQ(out.commandLength, 16);
    EXPECT_EQ(out.command[0], 0xEE);
    EXPECT_EQ(out.command[1], c.sub_code);
    drive_->clear_faults();
    ctrl_->DeleteUFDBlockMap(set_);
    set_ = nullptr;
  }
}

// A refusal sends nothing, so no command is named; a later success clears
// the reason.
TEST_F(StepOutcome, ARefusalNamesNoCommandAndSuccessClearsTheReason) {
  UFDBlockMap* map = flash(geometry(1, 512, kPages), [](FlashDriveState&) {});

  EXPECT_EQ(scan(map, 0), 0);
  OspreyOutcome out = outcome();
  EXPECT_EQ(out.kind, OSPREY_OUTCOME_REFUSED);
  EXPECT_EQ(text_of(out), "scan refused: pages per block is 0");
  EXPECT_EQ(out.commandLength, 0);

  EXPECT_EQ(scan(map, kPages), 1);
  out = outcome();
  EXPECT_EQ(out.kind, OSPREY_OUTCOME_OK);
  EXPECT_EQ(text_of(out), "");
}

// A failure a retry mended ends nothing; the one named is the one that
// ended the step.
TEST_F(StepOutcome, TheFailureNamedIsTheOneThatEndedTheStep) {
  UFDBlockMap* map = flash(geometry(1, 512, kPages), [](FlashDriveState&) {});
  drive_->inject({FaultKind::kCheckCondition, 1, 9, 0, CommandKind::kBlockStatus});
  EXPECT_EQ(scan(map, kPages), 1);
  EXPECT_EQ(outcome().kind, OSPREY_OUTCOME_OK);

  // The status read fails once, before the erases of the good blocks fail.
  drive_->inject({FaultKind::kCheckCondition, 1, 1, 0, CommandKind::kBlockStatus});
  drive_->inject({FaultKind::kCheckCondition, 1, 100, 0, CommandKind::kErase});
  EXPECT_EQ(ctrl_->ScanFlashBlock(handles_.data(), kIndex, map, kPages, 0, 0x04), 0);
  EXPECT_EQ(text_of(outcome()), "scan: block erase of chip 0 failed: MEDIUM ERROR 03/51/00");
}

TEST_F(StepOutcome, CountsAreTheLastStepsOwn) {
  UFDBlockMap* map = flash(geometry(2, 512, kPages), [](FlashDriveState& s) {
    s.nand.set_factory_mark(3 * kPages, sim::storage::kMarkBoth);
    s.nand.set_factory_mark(7 * kPages | 1u << 24, sim::storage::kMarkBoth);
    s.nand.set_factory_mark(9 * kPages | 1u << 24, sim::storage::kMarkBoth);
  });
  OspreyStepCounts c = counts();
  EXPECT_EQ(c.step, OSPREY_STEP_SCAN);
  EXPECT_EQ(c.chips, 2u);
  EXPECT_EQ(c.badBlocks, 3u);

  search_record();
  ASSERT_EQ(find(map), 1);
  c = counts();
  EXPECT_EQ(c.step, OSPREY_STEP_SYSTEM_BLOCKS);
  EXPECT_EQ(c.systemBlocks, 2u);
  EXPECT_EQ(c.badBlocks, 0u);
}

// The vendor command methods of the other object keep their own outcome.
TEST_F(StepOutcome, AVendorMethodOfTheSecondObjectKeepsItsOutcome) {
  osprey::testing::ComPtr<IOspreyCtrl2> ctrl2;
  osprey::testing::create(IID_IOspreyCtrl2, ctrl2);
  drive_->inject({FaultKind::kCheckCondition, 1, 1, 0, CommandKind::kLunConfig});
  std::array<BYTE, 48> config{};
  EXPECT_EQ(ctrl2->ReadWriteLUNCONFIG(handles_.data(), kIndex, 1, config.data()), 0);

  osprey::testing::ComPtr<IOspreyStatus> status;
  ASSERT_EQ(ctrl2->QueryInterface(IID_IOspreyStatus, status.out()), S_OK);
  OspreyOutcome out{};
  ASSERT_EQ(status->GetLastOutcome(&out), 1);
  EXPECT_EQ(out.kind, OSPREY_OUTCOME_DEVICE_ERROR);
  EXPECT_EQ(text_of(out), "ReadWriteLUNCONFIG: LUN configure failed: HARDWARE ERROR 04/44/00");
  EXPECT_EQ(out.scsiStatus, 0x02);
  EXPECT_EQ(out.sense[2] & 0x0F, 0x04);
  EXPECT_EQ(status->GetLastOutcome(nullptr), 0);
}

}  // namespace
}  // namespace nand_test
