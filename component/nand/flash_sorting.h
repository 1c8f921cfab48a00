#pragma once
// Sorting of the whole flash by the bit errors the controller measures:
// every block is erased, exercised and checked, blocks over the limit are
// marked bad on the flash. MLC flash is checked after MLC VB writes; other
// flash first proves three SLC VBs per chip and LUN, hands them to the
// controller, lets it copy SLC data into TLC blocks and checks those.
//
// Both leave the number of bad blocks in map counter 0 and write the
// record file "SortingRec.txt" when info flags bit 1 is set and the job
// has a dump folder. Success only when the whole run was done.

#include <cstdint>

#include "component/commands/outcome.h"
#include "component/nand/production_job.h"

namespace osprey::nand {

inline constexpr char kSortingRecordName[] = "SortingRec.txt";

commands::Outcome DoMLCFlashSorting(const ProductionJob& job);
commands::Outcome DoTLCFlashSorting(const ProductionJob& job);

}  // namespace osprey::nand
