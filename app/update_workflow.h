#pragma once
// The update workflow that both front ends drive: the window through the
// dialog's handlers, kestrel-cli directly. It detects the controller, reads
// the image file's version, decides whether an update is offered, waits
// until the controller is ready (restarting it while it is not), downloads
// the image, and runs the side modes (backup, sealed copy). Every trace line
// is written here, so both front ends log alike; what a front end shows, it
// learns through WorkflowEvents.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usbflash/firmware_download.h"
#include "usbflash/image_version.h"

namespace app {

class WorkflowEvents : public usbflash::DownloadListener {
 public:
  // A line for the dialog's log function.
  virtual void log(std::wstring_view line) = 0;
  // Where the dialog's progress bar stands, kProgressMin..kProgressMax.
  virtual void progress_step(int position) = 0;

  void progress(usbflash::DownloadPhase, uint32_t, uint32_t) override {}
  void file_failed(const std::string&, const platform::files::FileOutcome&) override {}
};

// How an update ended.
struct UpdateOutcome {
  int32_t result = 0;             // 1 success, else a download failure code
  bool controller_ready = false;  // false: no download was tried
};

class UpdateWorkflow {
 public:
  explicit UpdateWorkflow(WorkflowEvents& events);

  // Asks the controller for its firmware version; when it gives none, only
  // whether it is there (then its version counts as 0.0.0.0). 1 when found.
  int DetectDevice();
  // The controller's version is no longer known (it went away).
  void ForgetVersion();
  // The version of the image at `path`, with its traces; byte 0 0xFF: none.
  usbflash::ImageVersionRead ReadImageVersion(const std::wstring& path) const;
  // Whether "UpdateNow" is offered for an image that carries `image`.
  bool UpdateOffered(const usbflash::BinVersion& image) const;
  // The whole update of the controller with the image at `path`.
  UpdateOutcome RunUpdate(const std::wstring& path, uint8_t spi_type);
  // Backup (mode 0) or sealed copy (mode 4) of the image at `path`, into
  // `output` (empty: beside the image).
  int32_t RunSideMode(uint8_t mode, const std::wstring& path, uint8_t spi_type,
                      const std::string& output = {});

  bool device_present() const { return device_present_; }
  // Whether the last detection read a version from the controller.
  bool version_answered() const { return version_answered_; }
  const uint8_t* spi_version() const { return spi_version_.data(); }
  // Text of the controller's version as last read; empty until then.
  const std::wstring& current_version() const { return current_version_; }

 private:
  void log(const wchar_t* line);

  WorkflowEvents& events_;
  bool device_present_ = false;
  bool version_answered_ = false;
  std::array<uint8_t, 4> spi_version_{};
  std::wstring current_version_;
  uint8_t chip_id_ = 0;  // never read from this controller; only traced
};

// Folder of the running program, ending in a separator; empty when unknown.
std::wstring ProgramFolder();

// Where the default image file is looked for, in this order: beside the
// program, in the installed data folder (<prefix>/share/kestrel/ for a
// program in <prefix>/bin/), in the user's ($XDG_DATA_HOME/kestrel/).
std::vector<std::wstring> DefaultImageCandidates(const std::wstring& program_folder);
// The first candidate that is a regular file.
std::optional<std::wstring> FindDefaultImage(const std::wstring& program_folder);

}  // namespace app
