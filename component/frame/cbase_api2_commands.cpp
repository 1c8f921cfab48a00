// Vendor configuration commands of IOspreyCtrl2.
// Methods that are not built yet write their entry trace and answer 0.

#include "component/frame/cbase_api2.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

int32_t CBaseAPI2::ReadCode(HANDLE* /*handles*/, BYTE /*index*/, WORD /*address*/, WORD /*length*/,
                            BYTE* /*output*/) {
  platform::trace::debug("ReadCode()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteData(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, WORD /*address*/,
                                 WORD /*length*/, BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadData()" : "WriteData()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteXdata(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*flag*/,
                                  WORD /*address*/, WORD /*length*/, BYTE* /*data*/) {
  return 0;
}

int32_t CBaseAPI2::CPUReset(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("CPUReset()");
  return 0;
}

int32_t CBaseAPI2::ReadDeivceID(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*output*/) {
  platform::trace::debug("ReadDeivceID()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteLUNCONFIG(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                      BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadLUNCONFIG()" : "WriteLUNCONFIG()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteLUNDATA(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                    DWORD /*address*/, WORD /*length*/, BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadLUNDATA()" : "WriteLUNDATA()");
  return 0;
}

int32_t CBaseAPI2::DeviceChange(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("DeviceChange()");
  return 0;
}

int32_t CBaseAPI2::MediaChange(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("MediaChange()");
  return 0;
}

int32_t CBaseAPI2::WriteProtect(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/) {
  platform::trace::debug("WriteProtect()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteLunType(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*value*/,
                                    BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadLunType()" : "WriteLunType()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteLunNo(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*value*/,
                                  BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadLunNo()" : "WriteLunNo()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteLunID(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*value*/,
                                  BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadLunID()" : "WriteLunID()");
  return 0;
}

int32_t CBaseAPI2::LogLunIndex(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*output*/) {
  platform::trace::debug("LogLunIndex()");
  return 0;
}

int32_t CBaseAPI2::HidLunIndex(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*output*/) {
  platform::trace::debug("HidLunIndex()");
  return 0;
}

int32_t CBaseAPI2::GetFWKey(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/, BYTE* /*output*/) {
  platform::trace::debug("GetFWKey()");
  return 0;
}

int32_t CBaseAPI2::InitPassWord(HANDLE* /*handles*/, BYTE /*index*/, const BYTE* /*input*/) {
  platform::trace::debug("InitPassWord()");
  return 0;
}

int32_t CBaseAPI2::GetPassWord(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*output*/) {
  platform::trace::debug("GetPassWord()");
  return 0;
}

int32_t CBaseAPI2::VerifyPassWord(HANDLE* /*handles*/, BYTE /*index*/, const BYTE* /*input*/) {
  platform::trace::debug("VerifyPassWord()");
  return 0;
}

int32_t CBaseAPI2::CheckSecurity(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/,
                                 BYTE* /*output*/) {
  platform::trace::debug("CheckSecurity()");
  return 0;
}

int32_t CBaseAPI2::ClearCache(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("ClearCache()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteEEPROM(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*c12*/,
                                   BYTE /*c13*/, DWORD /*address*/, WORD /*length*/,
                                   BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadEEPROM()" : "WriteEEPROM()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteFW(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*c13*/,
                               DWORD /*address*/, WORD /*length*/, BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadFW()" : "WriteFW()");
  return 0;
}

int32_t CBaseAPI2::BIST(HANDLE* /*handles*/, BYTE /*index*/, BYTE* /*output*/) {
  platform::trace::debug("BIST()");
  return 0;
}

int32_t CBaseAPI2::DeviceConnect(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/) {
  platform::trace::debug("DeviceConnect()");
  return 0;
}

int32_t CBaseAPI2::Erase(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("Erase()");
  return 0;
}

int32_t CBaseAPI2::ReadWritePartition(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                      DWORD /*address*/, WORD /*length*/, BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadPartition()" : "WritePartition()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteButton(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*value*/,
                                   BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadButton()" : "WriteButton()");
  return 0;
}

int32_t CBaseAPI2::EndSgmt(HANDLE* /*handles*/, BYTE /*index*/) {
  platform::trace::debug("EndSgmt()");
  return 0;
}

int32_t CBaseAPI2::InitSgmt(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*a*/, BYTE /*b*/, BYTE /*c*/,
                            WORD /*length*/, const BYTE* /*data*/) {
  platform::trace::debug("InitSgmt()");
  return 0;
}

int32_t CBaseAPI2::ReadFlashID(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*value*/,
                               BYTE* /*output*/) {
  platform::trace::debug("ReadFlashID()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteSYSReady(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*value*/,
                                     BYTE* /*output*/) {
  platform::trace::debug(flag == 1 ? "ReadSYSReady()" : "WriteSYSReady()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteSYSAddress(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                       BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadSYSAddress()" : "WriteSYSAddress()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteFlashMethod(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                        BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadFlashMethod()" : "WriteFlashMethod()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteSpare(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag, BYTE /*c9*/,
                                  BYTE /*c10*/, DWORD /*address*/, WORD /*length*/,
                                  BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadSpare()" : "WriteSpare()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteBlock(HANDLE* /*handles*/, BYTE /*index*/, BYTE /*flag*/, BYTE /*c7*/,
                                  BYTE /*c9*/, DWORD /*spareTag*/, WORD /*spareValue*/,
                                  DWORD /*address*/, DWORD /*length*/, BYTE* /*data*/) {
  return 0;
}

int32_t CBaseAPI2::BlockErase(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*address*/,
                              BYTE* /*output*/) {
  return 0;
}

int32_t CBaseAPI2::ReadSts(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*address*/,
                           BYTE* /*output*/) {
  platform::trace::debug("ReadSts()");
  return 0;
}

int32_t CBaseAPI2::MarkBad(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*address*/, BYTE /*c8*/,
                           BYTE /*c11*/, BYTE /*c12*/) {
  platform::trace::debug("MarkBad()");
  return 0;
}

int32_t CBaseAPI2::CheckBad(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*address*/, BYTE /*c9*/,
                            BYTE /*c10*/, BYTE /*c11*/, BYTE /*c12*/, WORD /*length*/,
                            BYTE* /*output*/) {
  platform::trace::debug("CheckBad()");
  return 0;
}

int32_t CBaseAPI2::EraseSys(HANDLE* /*handles*/, BYTE /*index*/, DWORD /*address*/, BYTE /*c9*/,
                            BYTE /*c10*/, BYTE /*c11*/, BYTE /*c12*/, WORD /*length*/,
                            BYTE* /*output*/) {
  platform::trace::debug("EraseSys()");
  return 0;
}

int32_t CBaseAPI2::ReadWriteTestCmd(HANDLE* /*handles*/, BYTE /*index*/, BYTE flag,
                                    TestCommandBlock /*block*/, BYTE* /*data*/) {
  platform::trace::debug(flag == 1 ? "ReadTestCmd()" : "WriteTestCmd()");
  return 0;
}

}  // namespace osprey::frame
