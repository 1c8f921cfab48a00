// "UpdateNow": wait until the controller is ready for programming, restarting
// it while it is not, then download the image; and the flash type list that
// chooses the flash chip's command set.

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "usbflash/px720_protocol.h"
#include "usbflash/restart_key.h"
#include "usbflash/spi_command_table.h"
#include "usbflash/usb_access.h"

namespace app {
namespace {

constexpr int kRestartAttempts = 6;
constexpr uint32_t kRestartPauseMs = 900;
constexpr int kProgressReady = 100;
constexpr uint8_t kReadFailedValue = 0xFF;

void WriteRegister(uint16_t address, uint8_t value) {
  usbflash::VendorRequestRecord unused{};
  usbflash::AccessDevice(unused, usbflash::kAccessWriteRegister, address, value);
}

void SendPreparationWrites() {
  for (size_t i = 0; i < px720::kPreparationRegisters.size(); ++i)
    WriteRegister(px720::kPreparationRegisters[i], px720::kPreparationValues[i]);
}

void SendRestartSequence() {
  std::array<uint8_t, 4> key = usbflash::RestartKey();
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
  read_ok = usbflash::AccessDevice(record, usbflash::kAccessReadRegister, px720::kRegReady, 0) == 1;
  return read_ok && (record[0] & px720::kReadyBusyBit) == 0;
}

}  // namespace

void CKestrelDlg::SetProgress(int position) {
  window_.set_progress_pos(IDC_PROGRESS, position);
}

void CKestrelDlg::OnBnClickedUpdateNow() {
  SetProgress(kProgressMin);
  SendPreparationWrites();

  bool ready = false;
  for (int attempt = 0; attempt < kRestartAttempts; ++attempt) {
    bool read_ok = false;
    if (ControllerReady(read_ok)) {
      SetProgress(kProgressReady);
      ready = true;
      break;
    }
    if (read_ok)
      SendRestartSequence();
    platform::clock::sleep_ms(kRestartPauseMs);
    SetProgress((attempt + 1) * kProgressMax / kRestartAttempts);
  }

  int32_t outcome = 0;
  if (!ready) {
    platform::trace::debug(std::wstring_view(kTraceRestartFail));
  } else {
    SendPreparationWrites();
    outcome = usbflash::Libusb_FW_DL(usbflash::kModeUpdate, m_strFirmwarePath, m_SetSPI_Idx);
  }

  platform::trace::debugf(kTraceVdrCmdCnt, usbflash::VDR_CMD_Cnt);
  SetProgress(kProgressMax);
  usbflash::VDR_CMD_Cnt = 0;
  window_.enable_item(IDC_UPDATE_NOW, false);

  if (outcome == 1) {
    window_.message_box(kMsgUpdateOk, kAppName);
    m_bUpdateDone = 1;
  } else {
    window_.message_box(kMsgUpdateFail, kAppName);
  }
}

void CKestrelDlg::OnCbnSelchangeFlashType() {
  int selection = window_.list_selection(IDC_FLASH_TYPE);
  if (selection >= 0 && selection < static_cast<int>(usbflash::kFlashTypeNames.size()))
    m_SetSPI_Idx = static_cast<uint8_t>(selection);
  platform::trace::debugf(kTraceSpiIdx, m_SetSPI_Idx);
}

}  // namespace app
