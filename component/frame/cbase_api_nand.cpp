// NAND production steps and controller control.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI::ScanFlashBlock(HANDLE* /*handles*/, BYTE index, UFDBlockMap* /*map*/,
                                 WORD /*pagesPerBlock*/, WORD /*scanWord*/, BYTE config) {
  platform::trace::debugf("ScanFlashBlock(%d), Config = 0x%X", index, config);
  return 0;
}

int32_t CBaseAPI::FindISPAndCISUseBlock(HANDLE* /*handles*/, BYTE index, UFDBlockMap* /*map*/,
                                        UFDBlockTable* /*table*/, UFDFlashInfo* /*info*/) {
  platform::trace::debugf("FindISPAndCISUseBlock(%d)", index);
  return 0;
}

int32_t CBaseAPI::BuildUFDSystemTable(HANDLE* /*handles*/, BYTE index, UFDBlockMap* /*map*/,
                                      UFDFlashInfo* /*info*/, UFDSystemInfo* /*system*/) {
  platform::trace::debugf("BuildUFDSystemTable(%d)", index);
  return 0;
}

int32_t CBaseAPI::ReadFlashID_UFD(HANDLE* /*handles*/, BYTE index, DWORD /*chipSelect*/,
                                  BYTE* /*id*/) {
  platform::trace::debugf("ReadFlashID_UFD(%d)", index);
  return 0;
}

int32_t CBaseAPI::INITISP_UFD(HANDLE* /*handles*/, BYTE index, DWORD /*address*/, DWORD /*length*/,
                              const BYTE* /*data*/) {
  platform::trace::debugf("INITISP_UFD(%d)", index);
  return 0;
}

int32_t CBaseAPI::CPUReset_UFD(HANDLE* /*handles*/, BYTE index) {
  platform::trace::debugf("CPUReset_UFD(%d)", index);
  return 0;
}

int32_t CBaseAPI::UFDCacheClear_UFD(HANDLE* /*handles*/, BYTE index) {
  platform::trace::debugf("UFDCacheClear_UFD(%d)", index);
  return 0;
}

int32_t CBaseAPI::MediumLoadUnload_UFD(HANDLE* /*handles*/, BYTE index, BYTE /*lun*/,
                                       BYTE /*startStop*/) {
  platform::trace::debugf("MediumLoadUnload_UFD(%d)", index);
  return 0;
}

int32_t CBaseAPI::ChipReset(HANDLE* /*handles*/, BYTE index) {
  platform::trace::debugf("ChipReset(%d)", index);
  return 0;
}

int32_t CBaseAPI::ChipResetEx(HANDLE* /*handles*/, BYTE index) {
  platform::trace::debugf("ChipResetEx(%d)", index);
  return 0;
}

}  // namespace osprey::frame
