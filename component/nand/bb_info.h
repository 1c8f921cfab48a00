#pragma once
// BB_INFO pages: the bad block list kept on the flash itself. A page is
// "BadBlockCnt=", a 32-bit count and up to 1020 row addresses, all
// big-endian, filled up with 0xFF, written with the spare tag "BBISYS".

#include <array>
#include <cstdint>

#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::nand {

inline constexpr size_t kBbInfoPageBytes = 4096;
inline constexpr uint32_t kBbInfoEntries = 1020;

class BbInfoPage {
 public:
  BbInfoPage() { reset(); }
  void reset();
  void add(uint32_t row);
  uint32_t count() const { return count_; }
  bool full() const { return count_ == kBbInfoEntries; }
  // The page as written to the flash.
  std::array<uint8_t, kBbInfoPageBytes> bytes() const;

 private:
  uint32_t count_ = 0;
  std::array<uint32_t, kBbInfoEntries> rows_{};
};

// Writes one BB_INFO page to `block_row` + `page` (erasing the block first
// for page 0) and reads it back, up to three tries; 1 when the page reads
// back as written.
int WriteBB_INFO(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t index,
                 const BbInfoPage& page_data, uint32_t block_row, uint32_t page);

}  // namespace osprey::nand
