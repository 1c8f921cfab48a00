#pragma once
// The sector, capacity and inquiry methods of IOspreyCtrl, over the standard
// commands. Each takes the caller's disk handle table and a disk index; the
// command goes to the handle at that index with PathId and TargetId 0.

#include <cstdint>

#include "component/commands/cstd_cmd_control.h"
#include "component/commands/disk_table.h"

namespace osprey::commands {

// Transfers go in 64 KiB chunks and stop at the first chunk that fails; the
// result is 1 only when every chunk succeeded (also for no bytes at all). A
// transfer with no buffer, or one that would pass block 0xFFFFFFFF, is refused
// before anything is sent.
int ReadDisk(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t start_block,
             uint32_t byte_count, uint8_t* buffer);
// Up to three tries per chunk.
int WriteDiskSimple(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t start_block,
                    uint32_t byte_count, const uint8_t* buffer);
// The timed forms output the smallest tick count of their chunks, or 0 when the
// transfer failed.
int ReadDiskEx(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
               uint32_t start_block, uint32_t byte_count, uint8_t* buffer, uint32_t* ticks);
int WriteDisk(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
              uint32_t start_block, uint32_t byte_count, const uint8_t* buffer, uint32_t* ticks);

// Both outputs are 0 when the command fails.
int ReadCapacity(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint32_t* last_block,
                 uint32_t* block_length);
int ReadCapacityEx(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t lun,
                   uint32_t* last_block, uint32_t* block_length);

// 128 bytes of INQUIRY data.
int ReadInquery(CSTDCMDControl& std_cmd, DiskTable table, uint8_t index, uint8_t* output);

}  // namespace osprey::commands
