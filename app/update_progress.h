#pragma once
// How far a download has come, as the window and kestrel-cli both show it:
// the phase by name and the share of the whole job done.

#include <cstdint>

#include "usbflash/firmware_download.h"

namespace app {

// The phase before the download: the controller is asked to get ready.
inline constexpr const char* kPhaseWaiting = "waiting for the controller";

struct ProgressView {
  const char* phase = kPhaseWaiting;
  int percent = 0;  // of the whole job, 0..100
};

// An update erases the area, reads it twice (blank check, verify) and
// programs it once: the erase counts for nothing, the three passes a third
// each. A backup only reads it.
ProgressView ViewOfDownload(usbflash::DownloadPhase phase, uint32_t done, uint32_t total,
                            bool update);

}  // namespace app
