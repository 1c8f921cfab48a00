/*
 * Collects the fixed strings that the walk, the single-port polls and the hub listing share. These
 * are hub-name fragments for telling root hubs apart, path prefixes, a registry key, a vid/pid
 * pattern and the debug trace texts. Each is inline constexpr, so one definition serves every file
 * that includes it.
 */
#pragma once
// Names and trace texts of the hub and port walk, the polls and the hub
// listing.

#include <cstdint>

namespace osprey::discovery::texts {

// Hub list entries the walk takes as root hubs.
inline constexpr char kRootHub20Prefix[] = "\\\\?\\usb#root_hub20#";
// Fragments found inside a hub entry, unlike the USB 2.0 form above, which carries the full
// leading path characters.
inline constexpr char kRootHub30[] = "#root_hub30";
inline constexpr char kExtendedRootHub[] = "#root_hub_fl30";
inline constexpr char kAsmediaHub[] = "asmediausbd_hub#";
inline constexpr char kAsmediaVendor[] = "vid_040e";
inline constexpr const char* kOtherRootHubs[] = {"qvx_root_hub", "tiusbd_hub", "pci#", "flusb"};
// Three entries: kRootHub30 together with two of the kOtherRootHubs entries.
inline constexpr const char* kListedRootHubs[] = {"#root_hub30", "qvx_root_hub", "pci#"};

inline constexpr char kNewEntryPrefix[] = "\\\\?\\";
// The Win32 device namespace prefix.
inline constexpr char kHubPathPrefix[] = "\\\\.\\";
inline constexpr char kEnumUsbKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";
// Takes a vendor and a product id as four lowercase hex digits each, so 0x0781 and 0x5567 give
// vid_0781&pid_5567.
inline constexpr char kVidPidKey[] = "vid_%04x&pid_%04x";
// The polls look for this inside the 16-byte INQUIRY product identification.
inline constexpr char kVirtualDisk[] = "VirtualDisk";
inline constexpr uint16_t kMakerHubVendor = 0x2109;

inline constexpr char kEnumerateScanUSBPort[] = "------EnumerateScanUSBPort()";
inline constexpr char kEnumerateRootHub[] = "CALL EnumerateRootHub()";
inline constexpr char kGetRootHubName[] = "CALL GetRootHubName()";
inline constexpr char kEnumerateHubs[] = "CALL EnumerateHubs()";
inline constexpr char kSingleHubName[] = "Single Hub Name Is:";
inline constexpr char kCreateHubFail[] = "create hub fail";
inline constexpr char kGetHubInfoFail[] = "get hub info fail";
inline constexpr char kEnumerateHubPorts[] = "EnumerateHubPorts()";
inline constexpr char kGetPortInfoFail[] = "get port info fail";
// A decimal port index followed by a hex value.
inline constexpr char kPortIndex[] = "PortIndex%d=%x";
inline constexpr char kConfigMissing[] = "CK1, continue";
inline constexpr char kConfigOk[] = "GetConfigDescriptor_OK";
inline constexpr char kNotMassStorage[] = "== Parse_ConfigDescriptor Failed! ===";
inline constexpr char kKey1[] = "Key1";
inline constexpr char kKey2[] = "Key2";
inline constexpr char kKey3[] = "Key3";
inline constexpr char kKey4[] = "Key4";
inline constexpr char kNoDriverKey[] = "Error1, continue";
inline constexpr char kNoStrings[] = "Descs==NULL, continue";
inline constexpr char kIndexSpeed[] = "Index=%d, Speed=%d";

inline constexpr char kPollingSingleUSBPort[] = "PollingSingleUSBPort()";
inline constexpr char kPollingSingleUSBPortEx[] = "PollingSingleUSBPortEx(%d)";
inline constexpr char kEnumerateHubFail[] = "EnumerateHub fail";
// Prints the check bit mask as two uppercase hex digits, so bits 0x01 and 0x04 together print as
// 0x05.
inline constexpr char kCheckResult[] = "  CheckResult = 0x%02X";
// The second value is the caller's check mask, in the same format.
inline constexpr char kCheckResultConfig[] = "  CheckResult = 0x%02X, Config = 0x%02X";
inline constexpr char kScanHub[] = "ScanHub()";
inline constexpr char kScanHubEnd[] = "ScanHub_End()";
inline constexpr char kPollingHubPort[] = "PollingHubPort()";

}  // namespace osprey::discovery::texts
