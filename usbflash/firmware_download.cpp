/*
 * Reads, seals or rewrites the firmware area of an SPI flash reached through the USB handle, in
 * one of three modes. Firmware_Download_New checks the mode and flash type, then builds a Download
 * around the handle, the SpiCommandSet row for the flash type and three area-sized buffers, and
 * runs its steps through run(). The steps share the buffers: image_ holds the sealed file, device_
 * what is read or programmed, and compare_ the final read-back. Progress and file failures go to
 * an optional listener, and each failure stops the run with its own result code.
 */
#include "usbflash/firmware_download.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/px720/image_layout.h"
#include "common/px720/protocol.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/spi_command_table.h"
#include "usbflash/spi_flash.h"
#include "usbflash/usb_access.h"

namespace usbflash {

namespace usb = platform::usb;
namespace trace = platform::trace;

namespace {

constexpr uint32_t kAreaSize = px720::kFirmwareAreaSize;
// Program traces are written at addresses that are multiples of 0x1000, and compare traces sample
// every 32nd offset.
constexpr uint32_t kProgramTraceEvery = 0x1000;
constexpr uint32_t kCompareTraceEvery = 32;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kStatusRetryPauseMs = 1000;
constexpr uint32_t kCrcTraceOffset = 0xBFFC;

// The read and program loops step by chunk_size, so a zero would never let them end.
static_assert(std::all_of(SpiCommandTable.begin(), SpiCommandTable.end(),
                          [](const SpiCommandSet& row) { return row.chunk_size > 0; }),
              "every flash type needs a chunk size");

using Buffer = std::vector<uint8_t>;

// The directory part of the image path, with its separator: the output
// files land beside the image.
std::string directory_of(const std::string& path) {
  // "fw/a.bin" gives "fw/"; a name with no '/' gives an empty directory, so output goes to the
  // current one.
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Download {
 public:
  // firmware_path and output_path are kept as references and must outlive the Download. spi_type
  // must already be checked against SpiCommandTable's size. The three buffers start as kAreaSize
  // zeros.
  Download(usb::Handle& handle, const std::wstring& firmware_path, uint8_t mode, uint8_t spi_type,
           DownloadListener* listener, const std::string& output_path)
      : handle_(handle),
        listener_(listener),
        firmware_path_(firmware_path),
        mode_(mode),
        spi_type_(spi_type),
        commands_(SpiCommandTable[spi_type]),
        image_(kAreaSize, 0),
        device_(kAreaSize, 0),
        compare_(kAreaSize, 0),
        directory_(directory_of(platform::text::narrow(firmware_path))),
        output_path_(output_path) {}

  // Backup only reads; every other mode first loads and seals the image. The write-protect release
  // runs even in CRC-file mode, before that mode returns. An update then clears status, erases,
  // checks for blank, programs, reads back and compares, and each failure returns its own code.
  int32_t run() {
    trace::debugf(L"  SPI_Cmd=%02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X", commands_.read_id,
                  commands_.write_enable, commands_.write_status, commands_.chip_erase,
                  commands_.read_data, commands_.read_status, commands_.program,
                  commands_.chunk_size);
    trace::debugf(L"  TotalFWPath=%ls", firmware_path_.c_str());
    if (mode_ == kModeBackup)
      return read_back_and_save();
    if (!load_image())
      return kDownloadFailed;
    release_write_protect();
    seal();
    if (mode_ == kModeWriteCrcFile)
      return write_crc_file();
    write_status_register();
    if (!erase())
      return kDownloadFailed;
    if (!read_area(device_, DownloadPhase::kBlankCheck, L"\t  FW_Read_Error"))
      return kDownloadReadError;
    if (!blank())
      return kDownloadNotBlank;
    program();
    if (!read_area_for_compare())
      return kDownloadReadError;
    return compare();
  }

 private:
  // An explicit output path wins; otherwise the file name lands in the image's directory.
  std::string output_or(const char* name_beside_image) const {
    return output_path_.empty() ? directory_ + name_beside_image : output_path_;
  }

  void report(DownloadPhase phase, uint32_t done) {
    if (listener_)
      listener_->progress(phase, done, kAreaSize);
  }

  bool save(const std::string& path, const Buffer& bytes) {
    platform::files::FileOutcome outcome = platform::files::write_file(path, bytes);
    if (!outcome && listener_)
      listener_->file_failed(path, outcome);
    return outcome.ok();
  }

  bool load_image() {
    const std::string path = platform::text::narrow(firmware_path_);
    platform::files::FileOutcome outcome;
    std::optional<Buffer> bytes = platform::files::read_file(path, kAreaSize, &outcome);
    if (!bytes) {
      trace::debugf(L"  BinFile Open Error");
      if (listener_)
        listener_->file_failed(path, outcome);
      return false;
    }
    // The file fills image_ from the start, and the rest of the zeroed area stays 0.
    std::copy(bytes->begin(), bytes->end(), image_.begin());
    return true;
  }

  // Sets the release bits in the write-protect register, then reads the register back to check the
  // released bit; a failure is only traced and the download goes on.
  void release_write_protect() {
    uint8_t value = 0;
    // Writing back a byte never read could set bits the controller did not have.
    if (!Read_Register(handle_, px720::kRegWriteProtect, value)) {
      trace::debugf(L"\t  Disable #WP Fail");
      return;
    }
    trace::debugf(L"Original Reg[3]=%02X", value);
    value |= px720::kWriteProtectReleaseBits;
    trace::debugf(L"Changed Reg[3]=%02X", value);
    Write_Register(handle_, px720::kRegWriteProtect, value);
    uint8_t check = 0;
    bool released = Read_Register(handle_, px720::kRegWriteProtect, check) &&
                    (check & px720::kWriteProtectReleasedBit) != 0;
    trace::debugf(released ? L"\t  Disable #WP OK" : L"\t  Disable #WP Fail");
  }

  void seal() {
    SealImage(image_);
    trace::debugf(L"    TotalByte 0x%04X, TxBuf[0]:%02X,%02X,%02X,%02X", kAreaSize, image_[0],
                  image_[1], image_[2], image_[3]);
    trace::debugf(L"    CRC-16,      TxBuf[0x%04X]:%02X,%02X,%02X,%02X", kCrcTraceOffset,
                  image_[kCrcTraceOffset], image_[kCrcTraceOffset + 1], image_[kCrcTraceOffset + 2],
                  image_[kCrcTraceOffset + 3]);
  }

  // Sends write enable, then an extra write-status on the kSpiTypeSst flash type, then the table's
  // write-status, then a status read.
  uint8_t status_sequence(const wchar_t* sst_line) {
    SPI_WriteEN(handle_, commands_.write_enable);
    if (spi_type_ == kSpiTypeSst) {
      trace::debug(std::wstring_view(sst_line));
      SPI_WriteSTS(handle_, px720::kSstEnableWriteStatus);
    }
    SPI_WriteSTS(handle_, commands_.write_status);
    // Unknown until read: a failed read counts as "not clear" and earns the repetition.
    uint8_t status = 0xFF;
    SPI_Read_Status(handle_, commands_.read_status, status);
    return status;
  }

  void write_status_register() {
    uint8_t status = status_sequence(L"  SST Special  SPI_WriteEN 0x50");
    trace::debugf(L"\tSPI_Status_1 = 0x%02X", status);
    // A clear status ends the step here; otherwise one more attempt follows a one-second pause,
    // and its result is only traced.
    if (status == 0)
      return;
    platform::clock::sleep_ms(kStatusRetryPauseMs);
    trace::debugf(L"\tRun W_en & W_Sts Again");
    status = status_sequence(L"\tSST Special  SPI_WriteEN 0x50");
    trace::debugf(L"\tSPI_Status_2 = 0x%02X", status);
  }

  bool erase() {
    trace::debugf(L"  SPI_Chip_Erase");
    report(DownloadPhase::kErase, 0);
    SPI_WriteEN(handle_, commands_.write_enable);
    SPI_Chip_Erase(handle_, commands_.chip_erase);
    // The erase is judged only by the chip becoming ready; blank() checks the contents afterwards.
    if (!SPI_Wait_Ready(handle_, commands_.read_status)) {
      trace::debugf(L"  Erase_Wait_Fail");
      return false;
    }
    report(DownloadPhase::kErase, kAreaSize);
    return true;
  }

  // The last chunk is shortened: with chunk_size 256 and 100 bytes left, the chunk is 100.
  uint16_t chunk_at(uint32_t address) const {
    return static_cast<uint16_t>(std::min<uint32_t>(commands_.chunk_size, kAreaSize - address));
  }

  bool read_area(Buffer& into, DownloadPhase phase, const wchar_t* error_line) {
    report(phase, 0);
    for (uint32_t address = 0; address < kAreaSize; address += commands_.chunk_size) {
      // The same address serves as both the flash address and the offset into the buffer.
      if (!SPI_Read_Data(handle_, static_cast<uint16_t>(address), commands_.read_data, into.data(),
                         address, chunk_at(address))) {
        trace::debug(std::wstring_view(error_line));
        return false;
      }
      report(phase, address + chunk_at(address));
    }
    return true;
  }

  bool blank() {
    // Only the first byte that is not 0xFF is traced.
    auto dirty =
        std::find_if(device_.begin(), device_.end(), [](uint8_t b) { return b != kErased; });
    if (dirty == device_.end())
      return true;
    trace::debugf(L"  SPI_Erase_NOT_0xFF_AT_0x%04X, 0x%02X",
                  static_cast<unsigned>(dirty - device_.begin()), *dirty);
    return false;
  }

  void program() {
    trace::debugf(L"  SPI_Write_FW");
    // Programming writes from device_, which leaves image_ intact for the later compare.
    device_ = image_;
    trace::debugf(L"\tCheck_CtrlDataBuf[0-3]= %X, %X, %X, %X", device_[0], device_[1], device_[2],
                  device_[3]);
    report(DownloadPhase::kProgram, 0);
    for (uint32_t address = 0; address < kAreaSize; address += commands_.chunk_size) {
      // Write enable is sent before every chunk.
      SPI_WriteEN(handle_, commands_.write_enable);
      SPI_Write_Data(handle_, static_cast<uint16_t>(address), commands_.program,
                     device_.data() + address, chunk_at(address));
      if (address % kProgramTraceEvery == 0)
        trace::debugf(L"    TxDataBuf[0x%04X]: %02X,%02X,%02X,%02X", address, image_[address],
                      image_[address + 1], image_[address + 2], image_[address + 3]);
      report(DownloadPhase::kProgram, address + chunk_at(address));
    }
  }

  bool read_area_for_compare() {
    trace::debugf(L"  SPI_Read_FW");
    // Cleared first, so that only the read-back fills device_.
    std::fill(device_.begin(), device_.end(), 0);
    if (!read_area(device_, DownloadPhase::kReadBack, L"  FW_Read_Error"))
      return false;
    compare_ = device_;
    return true;
  }

  int32_t compare() {
    if (image_ == compare_) {
      trace::debugf(L"  SPI_FW_Compare_PASS");
      return kDownloadOk;
    }
    // The trace checks only every 32nd offset, so a mismatch between sampled offsets shows up only
    // in the final error line.
    for (uint32_t offset = 0; offset < kAreaSize; offset += kCompareTraceEvery)
      if (image_[offset] != compare_[offset])
        trace::debugf(L"  FW Compare Error at %04X, Tx_%02X != Rx_%02X", offset, image_[offset],
                      compare_[offset]);
    trace::debugf(L"  FW Compare Error");
    return kDownloadCompareError;
  }

  int32_t read_back_and_save() {
    if (!read_area_for_compare())
      return kDownloadReadError;
    std::string path = output_or(kBackupFileName);
    trace::debugf(L"  BackUpFWPath=%ls", platform::text::widen(path).c_str());
    // A backup saves what was read from the flash.
    if (!save(path, compare_)) {
      trace::debugf(L"  BackUpFile Open Error");
      return kDownloadFailed;
    }
    return kDownloadOk;
  }

  int32_t write_crc_file() {
    std::string path = output_or(kCrcFileName);
    trace::debugf(L"  CreateBINPath=%ls\n", platform::text::widen(path).c_str());
    // The sealed image is saved; in this mode the flash is neither erased nor programmed.
    if (!save(path, image_)) {
      trace::debugf(L"  Create New FWAddCRC Error");
      return kDownloadFailed;
    }
    return kDownloadOk;
  }

  usb::Handle& handle_;
  DownloadListener* const listener_;
  // References to the caller's strings.
  const std::wstring& firmware_path_;
  const uint8_t mode_;
  const uint8_t spi_type_;
  const SpiCommandSet& commands_;
  Buffer image_;    // the file, padded or cut to the area, then sealed
  Buffer device_;   // flash contents read, or the copy being programmed
  Buffer compare_;  // the read-back that is compared or saved
  const std::string directory_;
  const std::string& output_path_;
};

void trace_failure_banner() {
  trace::debugf(L"\t@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
  trace::debugf(L"          FW_DL_New FAIL");
  trace::debugf(L"\t@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
}

bool known_mode(uint8_t mode) {
  return mode == kModeBackup || mode == kModeUpdate || mode == kModeWriteCrcFile;
}

}  // namespace

// An out-of-range spi_type or an unknown mode gets kDownloadFailed before any device access. Any
// result other than kDownloadOk, rejections included, prints the failure banner, and the elapsed
// time is traced either way.
int32_t Firmware_Download_New(usb::Handle& handle, const std::wstring& firmware_path, uint8_t mode,
                              uint8_t spi_type, DownloadListener* listener,
                              const std::string& output_path) {
  // Monotonic, so the elapsed time is right across hours and clock changes.
  const uint64_t start_ms = platform::clock::monotonic_ms();
  trace::debugf(L"  CALL Firmware_Download_New, Mode=%d, SPI_Type=%d", mode, spi_type);
  int32_t result = kDownloadFailed;
  if (spi_type >= SpiCommandTable.size()) {
    trace::debugf(L"  SPI_Type %d Not Supported", spi_type);
  } else if (!known_mode(mode)) {
    trace::debugf(L"  Mode %d Not Supported", mode);
  } else {
    result = Download(handle, firmware_path, mode, spi_type, listener, output_path).run();
  }
  if (result != kDownloadOk)
    trace_failure_banner();
  const auto elapsed = static_cast<uint32_t>(platform::clock::monotonic_ms() - start_ms);
  trace::debugf(L"  Use_Time = %d.%d Second", static_cast<int>(elapsed / 1000),
                static_cast<int>(elapsed % 1000));
  return result;
}

}  // namespace usbflash
