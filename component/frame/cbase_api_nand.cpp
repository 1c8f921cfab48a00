// NAND production steps and controller control.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/commands/disk_table.h"
#include "component/frame/cbase_api.h"
#include "component/nand/block_stress_test.h"
#include "component/nand/system_table.h"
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

int32_t CBaseAPI::BuildUFDSystemTable(HANDLE* handles, BYTE index, UFDBlockMap* map,
                                      UFDFlashInfo* info, UFDSystemInfo* system) {
  platform::trace::debugf("BuildUFDSystemTable(%d)", index);
  if (!vcomm_cmd_ || info == nullptr)
    return 0;
  const platform::scsi::Handle handle = commands::handle_at(handles, index);
  const nand::TableDevice device{
      *vcomm_cmd_, handle, pages_per_block_, [&](uint8_t ce, uint8_t ch, uint32_t block) {
        const nand::StressTestTarget target{ce, ch, block / 8, static_cast<uint8_t>(block % 8)};
        return nand::BlockStressTest(*vcomm_cmd_, handle, index, pages_per_block_, target, *info) ==
               1;
      }};
  return nand::BuildUFDSystemTable(device, index, map, info, system);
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
