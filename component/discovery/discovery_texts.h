/*
 * Holds the fixed texts of discovery. These are printf formats for registry paths, value names and
 * trace messages, prefixes of device interface names, and the export names of the file system
 * library.
 */
#pragma once
// Names, registry paths and trace texts of disk and device discovery, the
// registry upkeep and the file system library.

#include <cstddef>
#include <cstdint>

namespace osprey::discovery::texts {

// The outside file system library and its exports.
inline constexpr char kFsLibraryName[] = "PX55XVdKnlDll.dll";
inline constexpr char kFsLibrarySetting[] = "QRT_FS_LIBRARY";
// These are exact export names; each must match the library's spelling character for character.
inline constexpr char kCreateFileSystemImage[] = "knlfs_CreateFileSystemImage";
inline constexpr char kBuildDriveFileSystem[] = "knlfs_BuildDriveFileSystem";
inline constexpr char kBuildPhyDiskFileSystem[] = "knlfs_BuildPhyDiskFileSystem";
inline constexpr char kBuildPhyDiskFileSystemNoUMount[] = "knlfs_BuildPhyDiskFileSystemNoUMount";
inline constexpr char kGetFAT32RootSectorAddr[] = "knlfs_GetFAT32RootSectorAddr";
inline constexpr char kLoadFsLibraryFail[] = "Load PX55XVdKnlDll.dll fail";
// The %s takes the name of the missing export.
inline constexpr char kFsExportMissing[] = "PX55XVdKnlDll.dll has no %s";
// Takes the index in decimal and the device number in hex.
inline constexpr char kPhyDiskAttempt[] = "Index=%d, DeviceNumber=%x";
inline constexpr char kPhyDiskError[] = "BuildPhyDiskFileSystem_Error:%x";

// Registry records of USB devices, under HKEY_LOCAL_MACHINE.
inline constexpr char kUsbDeviceRecord[] =
    "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_%04x";
// The three %s take vendor, product and revision. DeleteDevRegistryRecordEx refuses any of them
// that holds a backslash before filling them in.
inline constexpr char kUsbDiskRecord[] =
    "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_%s&Prod_%s&Rev_%s";
// SetIgnoredRegistry opens or creates this key with write access.
inline constexpr char kUsbFlagsKey[] = "SYSTEM\\CurrentControlSet\\Control\\usbflags";
// Two %04x fields, vendor then product, with no separator between them; format_ids masks both ids
// to 16 bits first.
inline constexpr char kIgnoreSerialValue[] = "IgnoreHWSerNum%04x%04x";

// Standard-output messages of the key deletion and takeover.
inline constexpr char kKeyNotFound[] = "Key not found.\n";
// In the messages below, each %u takes a system error code.
inline constexpr char kErrorOpeningKey[] = "Error opening key.\n";
inline constexpr char kDaclChanged[] = "Successfully changed DACL\n";
inline constexpr char kFirstSetSecurityFailed[] = "First SetNamedSecurityInfo call failed: %u\n";
inline constexpr char kSecondSetSecurityFailed[] = "Second SetNamedSecurityInfo call failed: %u\n";
inline constexpr char kNotAdministrator[] = "You must be logged on as Administrator.\n";
inline constexpr char kCouldNotSetOwner[] = "Could not set owner. Error: %u\n";
inline constexpr char kPrivilegeOffFailed[] = "Failed SetPrivilege call unexpectedly.\n";
inline constexpr char kLookupPrivilegeFailed[] = "LookupPrivilegeValue error: %u\n";
inline constexpr char kAdjustPrivilegeFailed[] = "AdjustTokenPrivileges error: %u\n";
inline constexpr char kPrivilegeNotHeld[] = "The token does not have the specified privilege. \n";

// The disk table.
inline constexpr char kDrivePathPrefix[] = "\\\\.\\";
// drive_path appends the letter and a colon to kDrivePathPrefix. Index 0 gives C: and index 23
// gives Z:, which is why kDriveLetterCount is 24.
inline constexpr char kFirstDriveLetter = 'C';
// Both traces take the index in decimal and the handle's low 32 bits in hex, as handle_value gives
// them.
inline constexpr char kOpenBySymbolicName[] = "OpenDiskPathBySymbolicName(Index=%d, Handle=%x)";
inline constexpr char kCloseDiskPath[] = "CloseDiskPath(Index=%d, Handle=%x)";

// Scanning by interface name and the drive letter searches.
inline constexpr char kSymbolicName[] = "SymbolicName:";
inline constexpr char kUsbStorPrefix[] = "\\\\?\\usbstor";
inline constexpr char kScsiPrefix[] = "\\\\?\\scsi";
// This prefix is 16 characters; with the '&' after it, that makes the 18 characters
// kCdromVendorOffset skips in disk_names.
inline constexpr char kCdromVolumePrefix[] = "\\\\?\\usbstor#cdrom";
inline constexpr char kOwnDeviceMark[] = "VU3A";  // INQUIRY bytes 36 to 39
inline constexpr std::size_t kOwnDeviceMarkOffset = 36;
inline constexpr char kDosDevicesPrefix[] = "\\DosDevices\\";
inline constexpr char kParseUsbDeviceInformation[] = " @@ Parse_USB_Device_Information";
inline constexpr char kLettersByDeviceNumber[] = " @@ GetDriveLetterForGPTFormat";
// Takes a count in hex and the drive letter as a character.
inline constexpr char kLetterFound[] = "  VolumCount[%X]=DRIVE %c";
inline constexpr char kLettersOfFlashDrive[] = " @@ GetVolumLetterOfFlashDrive";
inline constexpr char kLettersOfCdrom[] = " @@ GetVolumLetterEx";
inline constexpr char kCdromFoldedMore[] = "  1.VolumCount > 1";
inline constexpr char kFlashDriveMore[] = "  2.VolumCount > 1";
inline constexpr char kCdromSignatureMore[] = "  4.VolumCount > 1";
inline constexpr char kCdromNameMore[] = "  5.VolumCount > 1";
inline constexpr char kLetterPending = '?';

// Volumes and removal.
inline constexpr char kDiskLockError[] = "Disk_Lock_Err=%x";
inline constexpr char kDisMountVolume[] = "DisMountVolume";
inline constexpr char kDeviceNumberError[] = "GetDeviceNumber_Err=%x";
inline constexpr char kDisMountError[] = "DisMount_Err=%x";
// DeviceSafeRemoval fills this with the veto type as unsigned and the vetoing name.
inline constexpr char kEjectVetoed[] = "Eject vetoed: type %u, %s";

// Matching a USB port to its disk.
inline constexpr char kVidPid[] = "vid_%04x&pid_%04x";
inline constexpr char kCdrom[] = "cdrom";
inline constexpr char kScsi[] = "scsi";
inline constexpr char kStart1[] = "Start1";
inline constexpr char kEnd1[] = "End1";
inline constexpr char kStart2[] = "Start2";
inline constexpr char kEnd2[] = "End2";
inline constexpr char kStart3[] = "Start3";
inline constexpr char kEnd3[] = "End3";
// Takes a value in hex, then the index in decimal.
inline constexpr char kOwnAndIndex[] = "ISQRT=%x, [%d]";
inline constexpr char kParentPassEnd[] = "---> Check SymbolicName&Parent End";
inline constexpr char kSerialPassEnd[] = "---> Check SymbolicName&SN End";
inline constexpr char kUaspPassEnd[] = "---> Check UASP End";
// The %d takes the record index.
inline constexpr char kSpecialPatch[] = " @@ Special Patch of Index %d, name, sn, id";
inline constexpr char kSpecialPatchEnd[] = "Special Patch End---";

}  // namespace osprey::discovery::texts
