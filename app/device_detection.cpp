// Detection of the controller, the versions shown and the rule that offers
// "UpdateNow".

#include <algorithm>

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/version_text.h"
#include "platform/trace/trace.h"
#include "usbflash/image_layout.h"
#include "usbflash/image_version.h"
#include "usbflash/px720_protocol.h"
#include "usbflash/usb_access.h"

namespace app {
namespace {

constexpr usbflash::VendorRequestRecord kVersionRequest =
    usbflash::MakeVendorRequest(usbflash::kVendorRequestIn, px720::kRequestVersion,
                                px720::kVersionValue, 0, px720::kVersionLength);

}  // namespace

int CKestrelDlg::DetectDevice() {
  window_.enable_item(IDC_UPDATE_NOW, false);
  m_bDevicePresent = 0;

  usbflash::VendorRequestRecord record = kVersionRequest;
  if (usbflash::AccessDevice(record, usbflash::kAccessVendorRequest, 0, 0) == 1) {
    m_bDevicePresent = 1;
    m_strCurVersion = VersionText(record.data());
    window_.set_item_text(IDC_CUR_VERSION, m_strCurVersion);
    platform::trace::debugf(kTraceInquiryData, record[0], record[1], record[2], record[3]);
    platform::trace::debugf(kTraceVendorProduct, record[4] << 8 | record[5],
                            record[6] << 8 | record[7]);
    std::copy_n(record.begin(), 4, SPI_Version);
    DebugLog(kLogDetected);
    return 1;
  }

  usbflash::VendorRequestRecord unused{};
  int opened = usbflash::AccessDevice(unused, usbflash::kAccessPresence, 0, 0);
  if (opened == 1)
    m_bDevicePresent = 1;
  std::fill(std::begin(SPI_Version), std::end(SPI_Version), 0);
  DebugLog(opened == 1 ? kLogDetected : kLogNotDetected);
  return opened;
}

void CKestrelDlg::ShowFileVersion() {
  uint8_t version[4];
  GetTheBinFileVersion(version);
  if (version[0] == px720::kNoVersionMark) {
    window_.set_item_text(IDC_NEW_VERSION, kTextNotAvailable);
    return;
  }
  window_.set_item_text(IDC_NEW_VERSION, VersionText(version));
  UpdateFWVersion = PackBcdVersion(version);
  DebugLog(kLogUpdateFwVersion, UpdateFWVersion);
}

void CKestrelDlg::GetTheBinFileVersion(uint8_t version[4]) {
  platform::trace::debug(std::wstring_view(kTraceGetBinFileVersion));
  usbflash::ImageVersionRead read = usbflash::ReadBinFileVersion(m_strFirmwarePath);
  std::copy(read.version.begin(), read.version.end(), version);
  if (read.status != usbflash::ImageVersionRead::Status::kRead)
    return;

  platform::trace::debugf(kTraceChipId, m_ChipID);
  platform::trace::debugf(kTraceBinVersion, version[0], version[1], version[2], version[3]);
  platform::trace::debugf(kTraceBinBcdVersion, usbflash::BcdToNumber(version[0]),
                          usbflash::BcdToNumber(version[1]), usbflash::BcdToNumber(version[2]),
                          usbflash::BcdToNumber(version[3]));
  platform::trace::debugf(kTraceSpiVersion, SPI_Version[0], SPI_Version[1], SPI_Version[2],
                          SPI_Version[3]);
  ApplyUpdateAvailability(version);
}

void CKestrelDlg::ApplyUpdateAvailability(const uint8_t version[4]) {
  window_.enable_item(IDC_UPDATE_NOW, m_bDevicePresent != 0 && version[0] != px720::kNoVersionMark);
  // Raw bytes, no BCD reading: the image is already on the controller.
  if (std::equal(version, version + 4, SPI_Version))
    window_.enable_item(IDC_UPDATE_NOW, false);
}

void CKestrelDlg::OnBnClickedRefresh() {
  if (DetectDevice() == 1) {
    uint8_t version[4];
    GetTheBinFileVersion(version);
  }
}

}  // namespace app
