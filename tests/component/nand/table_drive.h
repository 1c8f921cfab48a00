#pragma once
// A simulated drive with its block map, flash and system records set up the
// way the scan and the system block search leave them, for table builds.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/nand/system_table.h"
#include "component/nand/table_decoder.h"
#include "component/nand/ufd_block_map.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "platform/ui/message_box.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"

namespace nand_test {

struct DriveShape {
  uint8_t ce = 1;
  uint8_t ch = 2;
  uint32_t blocks = 64;
  uint16_t pages_per_block = 4;
  uint8_t sectors_per_page = 4;
};

using Block = std::tuple<uint8_t, uint8_t, uint32_t>;  // CE, CH, block

class TableDrive {
 public:
  explicit TableDrive(const DriveShape& shape = {});
  ~TableDrive();

  int build();
  // Asks for the capacity of `vbs` VBs: the LFT pages keep 8 more, the rest
  // go to the free lists. A new drive asks for one.
  void ask_vbs(uint32_t vbs);
  // The drive as the build sees it, with the stand-in stress test.
  osprey::nand::TableDevice device();
  osprey::nand::TableReport decode(bool with_records = true, bool deep = false);
  // Chip 0's blocks the map sets: those the check searches for the WCT page.
  size_t chip0_blocks_set();

  // Row of page 0 of the first block whose page 0 carries `tag`.
  std::optional<uint32_t> tagged_row(std::string_view tag) const;
  // Replaces page 0 of the block at `row` (its erase and program).
  void rewrite_page(uint32_t row, const std::vector<uint8_t>& bytes, std::string_view tag);
  uint8_t ecc_register() const;
  size_t page_writes_to(uint32_t row) const;
  size_t status_reads_of(uint32_t row) const;
  uint64_t virtual_ms() { return clock_.monotonic_ns() / 1'000'000; }
  // The flash's modelled busy time so far.
  uint64_t busy_us() const;

  DriveShape shape;
  std::shared_ptr<sim::storage::FlashDrive> drive;
  UFDBlockMap& map() { return *set_->maps[0]; }
  UFDFlashInfo info{};
  UFDSystemInfo system{};
  std::set<Block> failing;  // blocks the stand-in stress test rejects
  bool real_stress_test = false;
  std::vector<Block> proven;
  std::vector<std::string> message_boxes;
  platform::trace::Capture trace;

 private:
  platform::clock::VirtualClock clock_;
  platform::clock::ScopedClock scoped_clock_{clock_};
  std::shared_ptr<platform::scsi::SimulatedBackend> backend_ =
      std::make_shared<platform::scsi::SimulatedBackend>();
  platform::scsi::ScopedBackend scoped_backend_{backend_};
  platform::ui::ScopedMessageBoxHandler boxes_;
  osprey::commands::CVCommCMDControl vendor_;
  // Vendor commands sent so far with this sub-code and mode at `row`.
  size_t commands_at(uint32_t row, uint8_t sub_code, uint8_t mode) const;

  platform::scsi::Handle handle_ = platform::scsi::kInvalidHandle;
  UFDBlockMapSet* set_ = nullptr;
};

}  // namespace nand_test
