/*
 * Turns a download phase and byte count into a phase name and a percentage of the whole job.
 */
#include "app/update_progress.h"

namespace app {

ProgressView ViewOfDownload(usbflash::DownloadPhase phase, uint32_t done, uint32_t total,
                            bool update) {
  // An update counts three passes of total bytes and a backup counts one; 64 bits keep (before +
  // done) * 100 from overflowing.
  const uint64_t whole = uint64_t{total} * (update ? 3 : 1);
  uint64_t before = 0;
  ProgressView view{"erasing", 0};
  switch (phase) {
    case usbflash::DownloadPhase::kErase:
      done = 0;
      break;
    case usbflash::DownloadPhase::kBlankCheck:
      view.phase = "blank check";
      break;
    case usbflash::DownloadPhase::kProgram:
      view.phase = "programming";
      before = total;
      break;
    case usbflash::DownloadPhase::kReadBack:
      view.phase = update ? "verifying" : "reading";
      before = update ? 2ull * total : 0;
      break;
  }
  // For an update with total 1000 and programming at 500, before is 1000 and whole is 3000, so
  // (1500 * 100) / 3000 = 50; a total of 0 gives 0.
  view.percent = whole == 0 ? 0 : static_cast<int>((before + done) * 100 / whole);
  return view;
}

}  // namespace app
