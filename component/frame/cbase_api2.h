/*
 * Declares the COM object behind IOspreyCtrl2, which also derives from StatusKeeper. Its only
 * state is one vendor command object, allocated without throwing, and a reference count. vendor()
 * exposes that object to the base, so the base may receive null. Methods such as ReadCode and
 * ReadWriteEEPROM pass vcomm_cmd_, the handle array and the index to with_vendor. With them goes a
 * lambda that issues one vendor command on the device handle it is given.
 */
#pragma once
// The object behind IOspreyCtrl2: vendor configuration commands only, no
// disk state of its own.

#include <memory>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/frame/com_object.h"
#include "component/frame/status_keeper.h"
#include "osprey.h"

namespace osprey::frame {

// Marked final, with a private destructor, so only Release can end the object.
class CBaseAPI2 final : public IOspreyCtrl2, public StatusKeeper {
 public:
  CBaseAPI2();
  // Copies are refused; the object is shared by pointer under the reference count.
  CBaseAPI2(const CBaseAPI2&) = delete;
  CBaseAPI2& operator=(const CBaseAPI2&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  // Lowers the count and deletes the object when it reaches 0.
  ULONG Release() override;
  int32_t ReadCode(HANDLE* handles, BYTE index, WORD address, WORD length, BYTE* output) override;
  // A flag of 1 reads into data; any other value writes from it. Address and length are WORDs, so
  // one call moves at most 65535 bytes.
  int32_t ReadWriteData(HANDLE* handles, BYTE index, BYTE flag, WORD address, WORD length,
                        BYTE* data) override;
  int32_t ReadWriteXdata(HANDLE* handles, BYTE index, BYTE flag, WORD address, WORD length,
                         BYTE* data) override;
  int32_t CPUReset(HANDLE* handles, BYTE index) override;
  int32_t ReadDeivceID(HANDLE* handles, BYTE index, BYTE* output) override;
  int32_t ReadWriteLUNCONFIG(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) override;
  int32_t ReadWriteLUNDATA(HANDLE* handles, BYTE index, BYTE flag, DWORD address, WORD length,
                           BYTE* data) override;
  int32_t DeviceChange(HANDLE* handles, BYTE index) override;
  int32_t MediaChange(HANDLE* handles, BYTE index) override;
  int32_t WriteProtect(HANDLE* handles, BYTE index, BYTE value) override;
  int32_t ReadWriteLunType(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                           BYTE* output) override;
  int32_t ReadWriteLunNo(HANDLE* handles, BYTE index, BYTE flag, BYTE value, BYTE* output) override;
  int32_t ReadWriteLunID(HANDLE* handles, BYTE index, BYTE flag, BYTE value, BYTE* output) override;
  int32_t LogLunIndex(HANDLE* handles, BYTE index, BYTE* output) override;
  int32_t HidLunIndex(HANDLE* handles, BYTE index, BYTE* output) override;
  int32_t GetFWKey(HANDLE* handles, BYTE index, BYTE value, BYTE* output) override;
  int32_t InitPassWord(HANDLE* handles, BYTE index, const BYTE* input) override;
  int32_t GetPassWord(HANDLE* handles, BYTE index, BYTE* output) override;
  int32_t VerifyPassWord(HANDLE* handles, BYTE index, const BYTE* input) override;
  int32_t CheckSecurity(HANDLE* handles, BYTE index, BYTE value, BYTE* output) override;
  int32_t ClearCache(HANDLE* handles, BYTE index) override;
  int32_t ReadWriteEEPROM(HANDLE* handles, BYTE index, BYTE flag, BYTE c12, BYTE c13, DWORD address,
                          WORD length, BYTE* data) override;
  // Unlike ReadWriteEEPROM there is no c12; the body sends 0 in that place.
  int32_t ReadWriteFW(HANDLE* handles, BYTE index, BYTE flag, BYTE c13, DWORD address, WORD length,
                      BYTE* data) override;
  int32_t BIST(HANDLE* handles, BYTE index, BYTE* output) override;
  int32_t DeviceConnect(HANDLE* handles, BYTE index, BYTE value) override;
  int32_t Erase(HANDLE* handles, BYTE index) override;
  int32_t ReadWritePartition(HANDLE* handles, BYTE index, BYTE flag, DWORD address, WORD length,
                             BYTE* data) override;
  int32_t ReadWriteButton(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                          BYTE* output) override;
  int32_t EndSgmt(HANDLE* handles, BYTE index) override;
  // a, b and c are the high, middle and low bytes of a 24-bit segment address.
  int32_t InitSgmt(HANDLE* handles, BYTE index, BYTE a, BYTE b, BYTE c, WORD length,
                   const BYTE* data) override;
  int32_t ReadFlashID(HANDLE* handles, BYTE index, BYTE value, BYTE* output) override;
  int32_t ReadWriteSYSReady(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                            BYTE* output) override;
  int32_t ReadWriteSYSAddress(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) override;
  int32_t ReadWriteFlashMethod(HANDLE* handles, BYTE index, BYTE flag, BYTE* data) override;
  int32_t ReadWriteSpare(HANDLE* handles, BYTE index, BYTE flag, BYTE c9, BYTE c10, DWORD address,
                         WORD length, BYTE* data) override;
  int32_t ReadWriteBlock(HANDLE* handles, BYTE index, BYTE flag, BYTE c7, BYTE c9, DWORD spareTag,
                         WORD spareValue, DWORD address, DWORD length, BYTE* data) override;
  int32_t BlockErase(HANDLE* handles, BYTE index, DWORD address, BYTE* output) override;
  int32_t ReadSts(HANDLE* handles, BYTE index, DWORD address, BYTE* output) override;
  int32_t MarkBad(HANDLE* handles, BYTE index, DWORD address, BYTE c8, BYTE c11, BYTE c12) override;
  int32_t CheckBad(HANDLE* handles, BYTE index, DWORD address, BYTE c9, BYTE c10, BYTE c11,
                   BYTE c12, WORD length, BYTE* output) override;
  int32_t EraseSys(HANDLE* handles, BYTE index, DWORD address, BYTE c9, BYTE c10, BYTE c11,
                   BYTE c12, WORD length, BYTE* output) override;
  // The block is taken by value, so the caller's TestCommandBlock is not changed by this call.
  int32_t ReadWriteTestCmd(HANDLE* handles, BYTE index, BYTE flag, TestCommandBlock block,
                           BYTE* data) override;

 private:
  // Hands the vendor command object to the base; it is null when its allocation failed.
  commands::CVCommCMDControl* vendor() override { return vcomm_cmd_.get(); }
  // Private, so the object ends only through Release, never through stack scope or a caller's
  // delete.
  ~CBaseAPI2();

  // A failed allocation leaves the pointer null.
  std::unique_ptr<commands::CVCommCMDControl> vcomm_cmd_;
  // AddRef raises this count and Release lowers it; reaching 0 destroys the object.
  ReferenceCount references_;
};

}  // namespace osprey::frame
