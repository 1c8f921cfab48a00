/*
 * Builds the system tables for one device from the block map and the flash and system records.
 * Null records are refused first, and record 0 has its flash geometry traced. A productionMode of
 * kOnePlaneMode picks the one-plane builder. refusal() then rejects a map or record the build
 * cannot use. Where the part shows dies as CEs, DieDoubling enlarges the map for the length of the
 * build and then puts it back. Last, a successful build that leaves fewer than kFewestFreeVbs free
 * VBs is turned into a verify failure.
 */
#include "component/nand/system_table.h"

#include <string>

#include "component/nand/flash_parts.h"
#include "component/nand/system_table_texts.h"
#include "component/nand/ufd_block_map.h"
#include "platform/trace/trace.h"

namespace osprey::nand {
namespace {

// Value of info.productionMode that selects BuildTheLFT_1P instead of BuildTheLFT.
constexpr uint32_t kOnePlaneMode = 16;

void trace_flash(const UFDFlashInfo& info) {
  platform::trace::debugf(texts::kPlaneNumber, info.planeNumber);
  platform::trace::debugf(texts::kInternalChip, info.internalChips);
  platform::trace::debugf(texts::kBasicBlock, info.basicBlocks);
  platform::trace::debugf(texts::kExtendedBlock, info.extendedBlocks);
  platform::trace::debugf(texts::kActualPage, info.actualPages);
  platform::trace::debugf(texts::kAddressPage, info.addressPages);
  platform::trace::debugf(texts::kFlashType, static_cast<unsigned>(info.baseFlashType));
}

// Returns the first failing check's reason, or nullptr when all pass. The CE and CH bounds keep
// later indexing of the map's per-CE arrays, and DieDoubling's saved_, within kMaxCe.
const char* refusal(const TableDevice& device, const UFDBlockMap& map, const UFDFlashInfo& info) {
  if (device.pages_per_block == 0)
    return "no pages per block (scan the flash first)";
  if (map.entries == 0 || map.ceCount == 0 || map.chCount == 0)
    return "empty block map";
  if (map.ceCount > kMaxCe || map.chCount > kMaxCh)
    return "block map beyond its layout";
  if (info.sectorsPerPage == 0)
    return "no sectors per page";
  if (info.tableChips == 0)
    return "no chips for table blocks";
  return nullptr;
}

// Shows each die of a chip as a CE of its own for the build: the added CEs
// share the real chips' bitmaps (a cursor of the upper half walks the upper
// blocks), and their counters go back to the real chips at the end.
class DieDoubling {
 public:
  // real_ce_ is captured before any doubling, so real_ce_count() keeps reporting the real count
  // afterwards.
  DieDoubling(UFDBlockMap& map, bool wanted) : map_(map), real_ce_(map.ceCount) {
    if (!wanted)
      return;
    // Doubling fills the slots real_ce_ to 2*real_ce_-1, so the doubled count must still fit in
    // kMaxCe.
    if (map.ceCount * 2 > kMaxCe) {
      refused_ = true;
      return;
    }
    platform::trace::debug(texts::kDieToCe);
    // Keeps the upper slots' own bitmap pointers, then points each upper slot at its real CE's
    // bitmaps. For example, with 2 real CEs, slot 2 aliases CE 0 and slot 3 aliases CE 1.
    for (uint8_t ce = 0; ce < real_ce_; ++ce) {
      saved_[ce] = map.bitmaps[real_ce_ + ce];
      map.bitmaps[real_ce_ + ce] = map.bitmaps[ce];
    }
    map.ceCount = static_cast<BYTE>(real_ce_ * 2);
    active_ = true;
  }
  // Restores on every return path, including refusals and early failed builds, so the caller sees
  // the original CE count.
  ~DieDoubling() { restore(); }
  DieDoubling(const DieDoubling&) = delete;
  DieDoubling& operator=(const DieDoubling&) = delete;

  bool refused() const { return refused_; }
  uint8_t real_ce_count() const { return real_ce_; }

  // Does nothing when doubling never happened or was already undone, so the explicit call and the
  // destructor never restore twice.
  void restore() {
    if (!active_)
      return;
    active_ = false;
    // For example, 2 real CEs with 2 CHs give 4 real chips. Counters 4 to 7 are added into
    // counters 0 to 3 and then zeroed.
    const uint32_t real_chips = uint32_t{real_ce_} * map_.chCount;
    for (uint32_t chip = real_chips; chip < 2 * real_chips; ++chip) {
      map_.counters[chip - real_chips] += map_.counters[chip];
      map_.counters[chip] = 0;
    }
    for (uint8_t ce = 0; ce < real_ce_; ++ce)
      map_.bitmaps[real_ce_ + ce] = saved_[ce];
    map_.ceCount = real_ce_;
    platform::trace::debug(texts::kCeBack);
  }

 private:
  UFDBlockMap& map_;
  uint8_t real_ce_;
  // The upper slots' own bitmap pointers, put back by restore().
  BYTE** saved_[kMaxCe] = {};
  bool active_ = false;
  bool refused_ = false;
};

}  // namespace

commands::Outcome BuildUFDSystemTable(const TableDevice& device, uint8_t index, UFDBlockMap* map,
                                      UFDFlashInfo* info, UFDSystemInfo* system) {
  constexpr char kStep[] = "table build";
  commands::StepFailure failure(kStep);
  if (map == nullptr || info == nullptr || system == nullptr)
    return commands::refused(kStep, "no block map, flash record or system record");
  if (index == 0)
    trace_flash(*info);
  const bool one_plane = info->productionMode == kOnePlaneMode;
  platform::trace::debug(one_plane ? texts::kBuildOnePlane : texts::kBuildPlanes);
  if (one_plane && info->planeNumber != 2)
    platform::trace::debug(texts::kNotTwoPlane);
  if (const char* reason = refusal(device, *map, *info)) {
    platform::trace::debugf(texts::kRefused, reason);
    return commands::refused(kStep, reason);
  }
  // Created before TableBuild, so the build sees the doubled ceCount and the aliased bitmaps.
  DieDoubling doubling(*map, dies_built_as_ces(system->makerCode, system->flashIdByte2));
  if (doubling.refused()) {
    platform::trace::debugf(texts::kRefused, "too many CEs to show each die as one");
    return commands::refused(kStep, "too many CEs to show each die as one");
  }
  int result = 0;
  int free_vbs = 0;
  {
    // Inner scope, so the build is destroyed before the map is restored.
    TableBuild build(device, index, *map, *info, *system, doubling.real_ce_count());
    result = one_plane ? build.BuildTheLFT_1P() : build.BuildTheLFT();
    free_vbs = build.free_vb_count();
  }
  // Counters are folded back before the free-VB check. The destructor then finds nothing left to
  // do.
  doubling.restore();
  platform::trace::debugf(texts::kFreeVbCount, free_vbs);
  // Checked only after a successful build. For example, 5 free VBs against 7 needed sets
  // kResultFewFreeVbs and returns a verify failure.
  if (result == 1 && free_vbs < table::kFewestFreeVbs) {
    info->resultFlags |= table::kResultFewFreeVbs;
    failure.fail(commands::OutcomeKind::kVerifyFailed,
                 "only " + std::to_string(free_vbs) + " free VBs left, " +
                     std::to_string(table::kFewestFreeVbs) + " needed");
    result = 0;
  }
  return failure.outcome(result);
}

}  // namespace osprey::nand
