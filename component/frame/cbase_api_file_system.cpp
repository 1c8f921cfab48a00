// File system images through the outside file system library.

#include "component/discovery/file_system_images.h"
#include "component/discovery/phy_disk_file_systems.h"
#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

// The record passes through unchanged, and the result is whatever discovery returns.
int32_t CBaseAPI::CreateFileSystemImage(FSParamRecord* record) {
  platform::trace::debug("CreateFileSystemImage()");
  return discovery::CreateFileSystemImage(record);
}

// The same pass-through as CreateFileSystemImage, to the W entry point of discovery.
int32_t CBaseAPI::CreateFileSystemImageW(FSParamRecord* record) {
  platform::trace::debug("CreateFileSystemImageW()");
  return discovery::CreateFileSystemImageW(record);
}

// drive is forwarded as given; nothing here checks it.
int32_t CBaseAPI::BuildDriveFileSystem(FSParamRecord* record, DWORD drive) {
  platform::trace::debug("BuildDriveFileSystem()");
  return discovery::BuildDriveFileSystem(record, drive);
}

int32_t CBaseAPI::BuildDriveFileSystemW(FSParamRecord* record, DWORD drive) {
  platform::trace::debug("BuildDriveFileSystemW()");
  return discovery::BuildDriveFileSystemW(record, drive);
}

// The handle table and index go to discovery as they are, not resolved to one handle as
// with_vendor callers do.
int32_t CBaseAPI::BuildPhyDiskFileSystem(HANDLE* handles, BYTE index, FSParamRecord* record) {
  platform::trace::debug("BuildPhyDiskFileSystem()");
  return discovery::BuildPhyDiskFileSystem(handles, index, record);
}

int32_t CBaseAPI::BuildPhyDiskFileSystemW(HANDLE* handles, BYTE index, FSParamRecord* record) {
  // Unlike the plain variant, the trace records the index.
  platform::trace::debugf("BuildPhyDiskFileSystemW(%d)", index);
  return discovery::BuildPhyDiskFileSystemW(handles, index, record);
}

// flags is forwarded unchanged to discovery.
int32_t CBaseAPI::BuildPhyDiskFileSystemExW(HANDLE* handles, BYTE index, FSParamRecord* record,
                                            DWORD flags) {
  platform::trace::debugf("BuildPhyDiskFileSystemExW(%d)", index);
  return discovery::BuildPhyDiskFileSystemExW(handles, index, record, flags);
}

// Both the record and the address output are filled or used by discovery alone.
int32_t CBaseAPI::GetFAT32RootSectorAddr(FSParamRecord* record, DWORD* address) {
  platform::trace::debug("GetFAT32RootSectorAddr()");
  return discovery::GetFAT32RootSectorAddr(record, address);
}

}  // namespace osprey::frame
