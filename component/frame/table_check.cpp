// The table check: the decoder's report in the published record, its
// verdict as the object's outcome.

#include <algorithm>
#include <cstring>

#include "component/commands/disk_table.h"
#include "component/commands/request_texts.h"
#include "component/frame/status_keeper.h"
#include "component/nand/table_decoder.h"
#include "platform/trace/trace.h"

namespace osprey::frame {
namespace {

// Prefix of every outcome text this check produces, and the name given to its StepFailure.
constexpr char kStep[] = "table check";

// Copies the published geometry into the decoder's form field by field; any nonzero wordAccessWct
// or deep becomes true.
nand::TableGeometry geometry_of(const OspreyTableGeometry& g) {
  nand::TableGeometry geometry;
  geometry.pages_per_block = g.pagesPerBlock;
  geometry.ce_count = g.ceCount;
  geometry.ch_count = g.chCount;
  geometry.blocks_per_chip = g.blocksPerChip;
  geometry.sectors_per_page = g.sectorsPerPage;
  geometry.access_parameter = g.accessParameter;
  geometry.planes = g.planes;
  geometry.word_access_wct = g.wordAccessWct != 0;
  geometry.deep = g.deep != 0;
  return geometry;
}

// Cut to fit `room` bytes with the NUL, never inside a UTF-8 sequence.
void copy_text(const std::string& text, char* out, size_t room) {
  // room - 1 keeps a byte for the NUL. If the cut lands on a continuation byte (10xxxxxx), it
  // backs up to before that sequence's lead byte. For "aé" (61 C3 A9) and room 3, length starts at
  // 2; text[2] is A9, so length becomes 1 and only "a" is copied.
  size_t length = std::min(text.size(), room - 1);
  while (length < text.size() && length > 0 &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

void fill(OspreyTableReport& out, const nand::TableReport& report) {
  // Zeroing the whole record first leaves unused fault slots, and any field not set below, at
  // zero.
  out = OspreyTableReport{};
  out.found = report.found ? 1 : 0;
  out.onePlane = report.one_plane ? 1 : 0;
  out.extWctPage = report.ext_wct_page ? 1 : 0;
  out.chips = report.chips;
  for (size_t i = 0; i < 2; ++i) {
    out.wctBlocks[i] = report.wct_blocks[i];
    out.extWctBlocks[i] = report.ext_wct_blocks[i];
  }
  out.eraseCount = report.erase_count;
  out.tatPages = static_cast<DWORD>(report.tat_pages);
  out.lftPages = static_cast<DWORD>(report.lft_pages);
  out.lftBlocks = static_cast<DWORD>(report.lft_blocks);
  out.vbs = static_cast<DWORD>(report.vbs);
  out.lastPageEntries = static_cast<DWORD>(report.last_page_entries);
  out.freeListBlocks = static_cast<DWORD>(report.free_list_blocks);
  out.extListBlocks = static_cast<DWORD>(report.ext_list_blocks);
  out.tableBlocks = static_cast<DWORD>(report.table_blocks);
  out.capacity = report.capacity;
  out.deep = report.deep ? 1 : 0;
  out.searchedBlocks = static_cast<DWORD>(report.searched_blocks);
  // Only the first OSPREY_TABLE_FAULTS fault texts fit the record; the rest are counted, not
  // copied.
  const size_t listed = std::min<size_t>(report.faults.size(), OSPREY_TABLE_FAULTS);
  for (size_t i = 0; i < listed; ++i)
    copy_text(report.faults[i], out.faults[i], OSPREY_TABLE_FAULT_TEXT);
  out.faultCount = static_cast<DWORD>(listed);
  // Counts both the faults cut off here and those the decoder had already left out of its list.
  out.faultsLeftOut = static_cast<DWORD>(report.faults.size() - listed + report.faults_left_out);
}

commands::Outcome verdict(const nand::TableReport& report, const commands::StepFailure& failure) {
  // The checks run in this order, so a failed read outranks a missing table, which outranks any
  // fault.
  if (!report.read_failure.empty()) {
    // The decoder names the read and its row; the request gives the answer.
    commands::Outcome outcome = failure.outcome(0);
    outcome.text = std::string(kStep) + ": " + report.read_failure;
    // The request's failure text is appended only when the outcome carries a request.
    if (outcome.request)
      outcome.text += ": " + commands::failure_text(outcome.request->result);
    return outcome;
  }
  if (!report.found)
    return commands::verify_failed(kStep, "no system tables found");
  if (!report.faults.empty())
    return commands::verify_failed(kStep, report.faults.front());
  // The decoder can have left out every fault, so none is listed; that still fails.
  if (report.faults_left_out != 0)
    return commands::verify_failed(kStep, "the tables read back are not sound");
  return commands::succeeded();
}

}  // namespace

int32_t StatusKeeper::CheckUFDSystemTable(HANDLE* handles, BYTE index,
                                          const OspreyTableGeometry* geometry,
                                          const UFDBlockMap* map, const UFDSystemInfo* system,
                                          OspreyTableReport* report) {
  platform::trace::debugf("CheckUFDSystemTable(%d)", index);
  OspreyStepCounts counts{};
  counts.step = OSPREY_STEP_TABLE_CHECK;
  // Refused before any device access; the counts kept carry only the step.
  if (geometry == nullptr || report == nullptr)
    return keep_step(commands::refused(kStep, "no geometry or report record"), counts);
  if (vendor() == nullptr)
    return keep_step(commands::request_failed(kStep), counts);
  const commands::StepFailure failure(kStep);
  const nand::TableReport found = nand::DecodeSystemTables(
      *vendor(), commands::handle_at(handles, index), geometry_of(*geometry), map, system);
  // The report is filled even when the verdict is a failure, so the caller sees what was decoded.
  fill(*report, found);
  counts.chips = found.chips;
  counts.tatPages = report->tatPages;
  counts.lftPages = report->lftPages;
  counts.capacitySectors = found.capacity;
  // Counts every fault found, whether listed or left out.
  counts.faults = report->faultCount + report->faultsLeftOut;
  // keep_step stores the verdict with these counts and answers 1 or 0.
  return keep_step(verdict(found, failure), counts);
}

}  // namespace osprey::frame
