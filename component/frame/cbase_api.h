/*
 * Declares the COM object that implements IOspreyCtrl and also derives from StatusKeeper. The
 * constructor allocates a standard and a vendor command object with nothrow new. The vendor()
 * override hands the vendor object to the base, so the base may receive null. Lifetime follows the
 * reference count: the destructor is private, and Release deletes the object when the count
 * reaches zero. Besides the command objects, it holds hub walk state, a product filter byte, NAND
 * scan parameters and an optional dump folder, which dump_path() exposes as a C string or null.
 */
#pragma once
// The object behind IOspreyCtrl. Its methods live in one file per area
// (cbase_api_<area>.cpp); this file holds the object's state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "component/commands/cstd_cmd_control.h"
#include "component/commands/cvcomm_cmd_control.h"
#include "component/discovery/usb_port_walk.h"
#include "component/frame/com_object.h"
#include "component/frame/status_keeper.h"
#include "osprey.h"

namespace osprey::frame {

// Marked final, so no derived class can change the reference counting or reach the private
// destructor.
class CBaseAPI final : public IOspreyCtrl, public StatusKeeper {
 public:
  CBaseAPI();
  // Copies are refused: the object is shared only by handing out its interface pointer and
  // counting references.
  CBaseAPI(const CBaseAPI&) = delete;
  CBaseAPI& operator=(const CBaseAPI&) = delete;

  // Answers through query_component_interface, with IID_IOspreyCtrl as the one interface named
  // here.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  // Deletes the object when the count falls to 0 and returns the count that remains.
  ULONG Release() override;
  int32_t ScanDiskPath(DiskRecord* records) override;
  int32_t OpenDiskPath(HANDLE* handles, BYTE index) override;
  int32_t CloseDiskPath(HANDLE* handles, BYTE index) override;
  // Takes no LUN and gives no timing; ReadDiskEx below adds a lun and a ticks output.
  int32_t ReadDisk(HANDLE* handles, BYTE index, DWORD startBlock, DWORD byteCount,
                   BYTE* buffer) override;
  int32_t WriteDiskSimple(HANDLE* handles, BYTE index, DWORD startBlock, DWORD byteCount,
                          const BYTE* buffer) override;
  int32_t ScanDiskPathBySymbolicName(DiskRecord* records) override;
  int32_t OpenDiskPathBySymbolicName(HANDLE* handles, BYTE index, const char* name) override;
  int32_t EnumerateScanUSBPort(USBPortRecord* ports) override;
  int32_t PollingSingleUSBPort(USBPortRecord* port) override;
  int32_t CreateFileSystemImage(FSParamRecord* record) override;
  int32_t CreateFileSystemImageW(FSParamRecord* record) override;
  int32_t BuildDriveFileSystem(FSParamRecord* record, DWORD drive) override;
  int32_t BuildDriveFileSystemW(FSParamRecord* record, DWORD drive) override;
  int32_t BuildPhyDiskFileSystem(HANDLE* handles, BYTE index, FSParamRecord* record) override;
  int32_t BuildPhyDiskFileSystemW(HANDLE* handles, BYTE index, FSParamRecord* record) override;
  int32_t Disk_Lock(HANDLE* handles, BYTE index, HANDLE* volume) override;
  int32_t Disk_Unlock(HANDLE* handles, BYTE index, HANDLE volume) override;
  int32_t ReadWriteButton_USD(HANDLE* handles, BYTE index, BYTE flag, BYTE value,
                              BYTE* output) override;
  int32_t VendorCommand80(HANDLE* handles, BYTE index, BYTE flag, BYTE c12, BYTE c13, DWORD address,
                          WORD length, BYTE* data) override;
  int32_t VendorCommand81(HANDLE* handles, BYTE index, BYTE flag, BYTE c13, DWORD address,
                          WORD length, BYTE* data) override;
  int32_t GetPMInfo_USD(HANDLE* handles, BYTE index, WORD length, BYTE* output) override;
  int32_t EnableDisableSuspned_USD(HANDLE* handles, BYTE index, BYTE enable) override;
  int32_t SetTimer_USD(HANDLE* handles, BYTE index, WORD timer) override;
  int32_t ScanFlashBlock(HANDLE* handles, BYTE index, UFDBlockMap* map, WORD pagesPerBlock,
                         WORD scanWord, BYTE config) override;
  int32_t FindISPAndCISUseBlock(HANDLE* handles, BYTE index, UFDBlockMap* map, UFDBlockTable* table,
                                UFDFlashInfo* info) override;
  int32_t BuildUFDSystemTable(HANDLE* handles, BYTE index, UFDBlockMap* map, UFDFlashInfo* info,
                              UFDSystemInfo* system) override;
  int32_t ReadFlashID_UFD(HANDLE* handles, BYTE index, DWORD chipSelect, BYTE* id) override;
  UFDBlockMapSet* CreateUFDBlockMap(BYTE lunCount, BYTE ceCount, BYTE chCount,
                                    DWORD entries) override;
  void DeleteUFDBlockMap(UFDBlockMapSet* set) override;
  void SetUFDBlockMap(UFDBlockMap* map, BYTE ce, BYTE ch, DWORD byteIndex, BYTE bit,
                      BYTE value) override;
  // Uses the same ce, ch, byte index and bit addressing as SetUFDBlockMap, without the value.
  BYTE GetUFDBlockMap(UFDBlockMap* map, BYTE ce, BYTE ch, DWORD byteIndex, BYTE bit) override;
  int32_t DisableProductFilter() override;
  int32_t LinkTest(BYTE* value) override;
  int32_t SetDebugDmpFilePathSS(const char16_t* path) override;
  int32_t ForceInUSB30() override;
  int32_t ReadCapacity(HANDLE* handles, BYTE index, DWORD* lastBlock, DWORD* blockLength) override;
  int32_t ScanHub(HubRecord* hubs) override;
  int32_t PollingHubPort(HubRecord* hub) override;
  int32_t INITISP_UFD(HANDLE* handles, BYTE index, DWORD address, DWORD length,
                      const BYTE* data) override;
  int32_t CPUReset_UFD(HANDLE* handles, BYTE index) override;
  int32_t SetHDCapLED_USD(HANDLE* handles, BYTE index, BYTE value) override;
  int32_t ReadCapacityEx(HANDLE* handles, BYTE index, BYTE lun, DWORD* lastBlock,
                         DWORD* blockLength) override;
  int32_t ReadDiskEx(HANDLE* handles, BYTE index, BYTE lun, DWORD startBlock, DWORD byteCount,
                     BYTE* buffer, DWORD* ticks) override;
  int32_t WriteDisk(HANDLE* handles, BYTE index, BYTE lun, DWORD startBlock, DWORD byteCount,
                    const BYTE* buffer, DWORD* ticks) override;
  int32_t ATAIdentify_USD(HANDLE* handles, BYTE index, DWORD transferLength, BYTE* output) override;
  int32_t DeviceSafeRemoval(DWORD devInst) override;
  int32_t UFDCacheClear_UFD(HANDLE* handles, BYTE index) override;
  int32_t MediumLoadUnload_UFD(HANDLE* handles, BYTE index, BYTE lun, BYTE startStop) override;
  int32_t ReadInquery(HANDLE* handles, BYTE index, BYTE* inquiry) override;
  int32_t ChipReset(HANDLE* handles, BYTE index) override;
  int32_t DeleteDevRegistryRecord(DWORD vendorId, DWORD productId) override;
  int32_t ActiveFilterDriver(DWORD mode) override;
  int32_t DeleteDevRegistryRecordEx(DWORD vendorId, DWORD productId, const char16_t* vendorText,
                                    const char16_t* productText,
                                    const char16_t* revisionText) override;
  int32_t SetIgnoredRegistry(DWORD vendorId, DWORD productId) override;
  int32_t BuildPhyDiskFileSystemExW(HANDLE* handles, BYTE index, FSParamRecord* record,
                                    DWORD flags) override;
  int32_t GetFAT32RootSectorAddr(FSParamRecord* record, DWORD* address) override;
  int32_t PollingSingleUSBPortEx(USBPortRecord* port, BYTE checkMask, DWORD tag) override;
  int32_t ChipResetEx(HANDLE* handles, BYTE index) override;
  int32_t ReadWriteSPI_USD(HANDLE* handles, BYTE index, BYTE operation, DWORD value, DWORD address,
                           BYTE byteValue, WORD value16, WORD length, BYTE* data) override;

  // Folder prefix for record and dump files, or null.
  const char* dump_path() const { return dump_path_ ? dump_path_->c_str() : nullptr; }

 private:
  // Returns the vendor command object to the base class; it is null if its allocation failed in
  // the constructor.
  commands::CVCommCMDControl* vendor() override { return vcomm_cmd_.get(); }
  // Private, so the object cannot live on the stack or be deleted by a caller; Release is the path
  // that ends it.
  ~CBaseAPI();
  // The folder record files go to when a dump path is set, else empty.
  std::string record_folder();

  // Command objects; a failed allocation leaves the pointer null.
  std::unique_ptr<commands::CSTDCMDControl> std_cmd_;
  // This is also the object vendor() returns, so a null here reaches every caller of vendor().
  std::unique_ptr<commands::CVCommCMDControl> vcomm_cmd_;
  // AddRef raises this count and Release lowers it; reaching 0 destroys the object.
  ReferenceCount references_;

  // Hub walk state; the USB 3.0 only and filter driver settings live here too.
  discovery::PortWalkState port_walk_;

  uint8_t product_filter_off_ = 0;
  // NAND production state, set by ScanFlashBlock.
  uint16_t pages_per_block_ = 0;
  // Starts at 0 like pages_per_block_, so reading either before ScanFlashBlock yields 0.
  uint16_t scan_word_ = 0;
  // An empty optional means no dump path is set; dump_path() then returns null. A pointer from
  // dump_path() stays valid only until this member is reassigned or reset, as the destructor does
  // first.
  std::optional<std::string> dump_path_;
};

}  // namespace osprey::frame
