#pragma once
// The standard SCSI commands. Holds no data: every command takes the open
// disk handle and its parameters, and returns 1 for success or 0.

#include <cstdint>

#include "platform/scsi/scsi.h"

class CSTDCMDControl {
 public:
  using Handle = platform::scsi::Handle;

  CSTDCMDControl();

  int SendInquiry(Handle handle, uint8_t path_id, uint8_t target_id, uint8_t* output);
  // 1 when the request itself went through, whatever the unit said; the
  // status byte (0: ready) always goes to `status`.
  int SendTestUnitReady(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                        uint8_t* status);
  // Always PathId 0 and TargetId 1; the two middle values are not used.
  int SendReadCapacity(Handle handle, uint8_t lun, uint8_t unused_path_id, uint8_t unused_target_id,
                       uint8_t* output);
  int SendRead10(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                 uint32_t block_address, uint32_t byte_count, uint8_t* output);
  int SendWrite10(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                  uint32_t block_address, uint32_t byte_count, const uint8_t* input);
  // As above, and the request's duration in performance counter ticks (low
  // 32 bits), 0 on failure.
  int SendRead10Timed(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                      uint32_t block_address, uint32_t byte_count, uint8_t* output,
                      uint32_t* ticks);
  int SendWrite10Timed(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                       uint32_t block_address, uint32_t byte_count, const uint8_t* input,
                       uint32_t* ticks);
  int SCSI_LoadUnload(Handle handle, uint8_t lun, uint8_t path_id, uint8_t target_id,
                      uint8_t byte4);
};
