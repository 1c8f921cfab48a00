/*
 * Drives the controller over USB through usbflash::AccessDevice: detection, reading an image's
 * version, deciding whether to offer an update, and the update itself. DetectDevice sets the
 * presence flag and the controller's version bytes that UpdateOffered compares against, so it must
 * run first. RunUpdate sends preparation writes, retries a restart until the ready register
 * reports not busy, then downloads the image. It reports to WorkflowEvents, which is also handed
 * to the download for its progress. Free functions locate the default image file.
 */
#include "app/update_workflow.h"

#include <algorithm>

#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/version_text.h"
#include "common/px720/protocol.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/files/process.h"
#include "platform/files/user_folders.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/restart_key.h"
#include "usbflash/usb_access.h"

namespace app {
namespace {

constexpr int kRestartAttempts = 6;
constexpr uint32_t kRestartPauseMs = 900;
constexpr int kProgressReady = 100;
constexpr uint8_t kReadFailedValue = 0xFF;
constexpr const wchar_t* kDataSubfolder = L"kestrel/";

constexpr usbflash::VendorRequestRecord kVersionRequest =
    usbflash::MakeVendorRequest(usbflash::kVendorRequestIn, px720::kRequestVersion,
                                px720::kVersionValue, 0, px720::kVersionLength);

void WriteRegister(uint16_t address, uint8_t value) {
  // Register writes send no request data, and their result is not checked.
  usbflash::VendorRequestRecord unused{};
  usbflash::AccessDevice(unused, usbflash::kAccessWriteRegister, address, value);
}

void SendPreparationWrites() {
  // kPreparationValues is indexed by the same position, so it needs at least as many entries as
  // the register list.
  for (size_t i = 0; i < px720::kPreparationRegisters.size(); ++i)
    WriteRegister(px720::kPreparationRegisters[i], px720::kPreparationValues[i]);
}

void SendRestartSequence() {
  std::array<uint8_t, 4> key = usbflash::RestartKey();
  // The four key bytes go to four key registers, then two requests follow with no data, A before
  // B.
  for (size_t i = 0; i < key.size(); ++i)
    WriteRegister(px720::kRestartKeyRegisters[i], key[i]);
  for (uint8_t request : {px720::kRequestRestartA, px720::kRequestRestartB}) {
    usbflash::VendorRequestRecord record =
        usbflash::MakeVendorRequest(usbflash::kVendorRequestOut, request, 0, 0, 0);
    usbflash::AccessDevice(record, usbflash::kAccessVendorRequest, 0, 0);
  }
}

// Whether the ready register could be read and says "ready for programming".
bool ControllerReady(bool& read_ok) {
  usbflash::VendorRequestRecord record{};
  record[0] = kReadFailedValue;
  // read_ok tells a failed read apart from a busy controller, so the caller restarts only one that
  // answered.
  read_ok = usbflash::AccessDevice(record, usbflash::kAccessReadRegister, px720::kRegReady, 0) == 1;
  return read_ok && (record[0] & px720::kReadyBusyBit) == 0;
}

// The folder above `folder` (which ends in a separator), with its separator.
std::wstring ParentFolder(const std::wstring& folder) {
  if (folder.size() < 2)
    return {};
  // The search starts before the trailing separator: L"/usr/bin/" finds the '/' at index 4 and
  // gives L"/usr/"; L"/" or L"bin/" gives an empty string.
  size_t separator = folder.find_last_of(L'/', folder.size() - 2);
  return separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator + 1);
}

}  // namespace

UpdateWorkflow::UpdateWorkflow(WorkflowEvents& events) : events_(events) {}

void UpdateWorkflow::log(const wchar_t* line) {
  events_.log(line);
}

int UpdateWorkflow::DetectDevice() {
  device_present_ = false;
  version_answered_ = false;

  usbflash::VendorRequestRecord record = kVersionRequest;
  // A reply to the version request proves presence and gives the version; its first four bytes
  // become spi_version_ for UpdateOffered.
  if (usbflash::AccessDevice(record, usbflash::kAccessVendorRequest, 0, 0) == 1) {
    device_present_ = true;
    version_answered_ = true;
    current_version_ = VersionText(record.data());
    platform::trace::debugf(kTraceInquiryData, record[0], record[1], record[2], record[3]);
    platform::trace::debugf(kTraceVendorProduct, record[4] << 8 | record[5],
                            record[6] << 8 | record[7]);
    std::copy_n(record.begin(), 4, spi_version_.begin());
    log(kLogDetected);
    return 1;
  }

  usbflash::VendorRequestRecord unused{};
  // Without a version reply, presence alone is probed and spi_version_ is zeroed; the probe's
  // result is returned as it stands.
  int opened = usbflash::AccessDevice(unused, usbflash::kAccessPresence, 0, 0);
  device_present_ = opened == 1;
  spi_version_.fill(0);
  log(opened == 1 ? kLogDetected : kLogNotDetected);
  return opened;
}

void UpdateWorkflow::ForgetVersion() {
  current_version_.clear();
  spi_version_.fill(0);
  version_answered_ = false;
}

usbflash::ImageVersionRead UpdateWorkflow::ReadImageVersion(const std::wstring& path) const {
  platform::trace::debug(std::wstring_view(kTraceGetBinFileVersion));
  usbflash::ImageVersionRead read = usbflash::ReadBinFileVersion(path);
  // The traces run only when the version was read; other results are returned as they are.
  if (read.status != usbflash::ImageVersionRead::Status::kRead)
    return read;
  const usbflash::BinVersion& v = read.version;
  platform::trace::debugf(kTraceChipId, chip_id_);
  platform::trace::debugf(kTraceBinVersion, v[0], v[1], v[2], v[3]);
  platform::trace::debugf(kTraceBinBcdVersion, usbflash::BcdToNumber(v[0]),
                          usbflash::BcdToNumber(v[1]), usbflash::BcdToNumber(v[2]),
                          usbflash::BcdToNumber(v[3]));
  platform::trace::debugf(kTraceSpiVersion, spi_version_[0], spi_version_[1], spi_version_[2],
                          spi_version_[3]);
  return read;
}

// Offered only after DetectDevice found a device, when the image carries a version and its four
// bytes differ from spi_version_.
bool UpdateWorkflow::UpdateOffered(const usbflash::BinVersion& image) const {
  // Raw bytes, no BCD reading: an equal image is already on the controller.
  return device_present_ && image[0] != px720::kNoVersionMark &&
         !std::equal(image.begin(), image.end(), spi_version_.begin());
}

UpdateOutcome UpdateWorkflow::RunUpdate(const std::wstring& path, uint8_t spi_type) {
  UpdateOutcome outcome;
  events_.progress_step(kProgressMin);
  SendPreparationWrites();

  // Each failed attempt pauses 900 ms, so all six give up after 5.4 s of pauses; after three
  // failures the bar stands at 3 * kProgressMax / 6, half way.
  for (int attempt = 0; attempt < kRestartAttempts; ++attempt) {
    bool read_ok = false;
    if (ControllerReady(read_ok)) {
      events_.progress_step(kProgressReady);
      outcome.controller_ready = true;
      break;
    }
    // When the read itself failed, the loop only pauses before asking again.
    if (read_ok)
      SendRestartSequence();
    platform::clock::sleep_ms(kRestartPauseMs);
    events_.progress_step((attempt + 1) * kProgressMax / kRestartAttempts);
  }

  if (!outcome.controller_ready) {
    platform::trace::debug(std::wstring_view(kTraceRestartFail));
  } else {
    // The preparation writes are sent again after any restart and before the download.
    SendPreparationWrites();
    outcome.result = usbflash::Libusb_FW_DL(usbflash::kModeUpdate, path, spi_type, &events_);
  }

  platform::trace::debugf(kTraceVdrCmdCnt, usbflash::VDR_CMD_Cnt);
  // The final step and the counter reset happen on both paths, so the next run counts vendor
  // commands from zero.
  events_.progress_step(kProgressMax);
  usbflash::VDR_CMD_Cnt = 0;
  return outcome;
}

int32_t UpdateWorkflow::RunSideMode(uint8_t mode, const std::wstring& path, uint8_t spi_type,
                                    const std::string& output) {
  // Passes the mode and output path straight to the download and returns its result unchanged.
  return usbflash::Libusb_FW_DL(mode, path, spi_type, &events_, output);
}

std::wstring ProgramFolder() {
  std::optional<std::string> program = platform::files::program_path();
  // For a program at /opt/kestrel/bin/kestrel this gives L"/opt/kestrel/bin/"; no path or no '/'
  // gives an empty string.
  size_t separator = program ? program->find_last_of('/') : std::string::npos;
  return separator == std::string::npos ? std::wstring()
                                        : platform::text::widen(program->substr(0, separator + 1));
}

std::vector<std::wstring> DefaultImageCandidates(const std::wstring& program_folder) {
  // Candidates in search order: beside the program, then share/kestrel/ under the program folder's
  // parent, then the user data folder. An empty program folder leaves the first as the bare name
  // and skips the second.
  std::vector<std::wstring> candidates = {program_folder + kDefaultImageName};
  if (std::wstring prefix = ParentFolder(program_folder); !prefix.empty())
    candidates.push_back(prefix + L"share/" + kDataSubfolder + kDefaultImageName);
  candidates.push_back(platform::text::widen(platform::files::user_data_folder()) + L"/" +
                       kDataSubfolder + kDefaultImageName);
  return candidates;
}

std::optional<std::wstring> FindDefaultImage(const std::wstring& program_folder) {
  // Returns the first candidate that exists, or nullopt if none does.
  for (const std::wstring& candidate : DefaultImageCandidates(program_folder))
    if (platform::files::file_exists(platform::text::narrow(candidate)))
      return candidate;
  return std::nullopt;
}

}  // namespace app
