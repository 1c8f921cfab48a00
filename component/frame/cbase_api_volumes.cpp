// Registry upkeep, volume locking and device removal.

#include "component/discovery/device_records.h"
#include "component/discovery/device_removal.h"
#include "component/discovery/volumes.h"
#include "component/frame/cbase_api.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

// Unlike the sector methods, the volume methods need no standard command object: each traces and
// forwards to the discovery function of the same name.
int32_t CBaseAPI::Disk_Lock(HANDLE* handles, BYTE index, HANDLE* volume) {
  // The BYTE index is promoted to int, which matches %d.
  platform::trace::debugf("Disk_Lock(%d)", index);
  return discovery::Disk_Lock(handles, index, volume);
}

// Disk_Unlock takes the volume by value, where Disk_Lock takes a pointer to it.
int32_t CBaseAPI::Disk_Unlock(HANDLE* handles, BYTE index, HANDLE volume) {
  platform::trace::debugf("Disk_Unlock(%d)", index);
  return discovery::Disk_Unlock(handles, index, volume);
}

int32_t CBaseAPI::DeviceSafeRemoval(DWORD devInst) {
  platform::trace::debug("DeviceSafeRemoval()");
  return discovery::DeviceSafeRemoval(devInst);
}

int32_t CBaseAPI::DeleteDevRegistryRecord(DWORD vendorId, DWORD productId) {
  platform::trace::debug("DeleteDevRegistryRecord()");
  return discovery::DeleteDevRegistryRecord(vendorId, productId);
}

int32_t CBaseAPI::DeleteDevRegistryRecordEx(DWORD vendorId, DWORD productId,
                                            const char16_t* vendorText, const char16_t* productText,
                                            const char16_t* revisionText) {
  platform::trace::debug("DeleteDevRegistryRecordEx()");
  // The three UTF-16 texts are turned into narrow strings before the call; the vendor and product
  // ids go through unchanged.
  return discovery::DeleteDevRegistryRecordEx(
      vendorId, productId, platform::text::from_utf16(vendorText),
      platform::text::from_utf16(productText), platform::text::from_utf16(revisionText));
}

// Takes the same vendor and product pair as DeleteDevRegistryRecord.
int32_t CBaseAPI::SetIgnoredRegistry(DWORD vendorId, DWORD productId) {
  platform::trace::debug("SetIgnoredRegistry()");
  return discovery::SetIgnoredRegistry(vendorId, productId);
}

}  // namespace osprey::frame
