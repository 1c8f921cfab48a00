#pragma once
// Command bytes, sub-codes, modes and sense codes the simulated flash-drive
// controller answers. One place, so the model and its tests agree.

#include <cstdint>

namespace sim::storage {

// Standard operation codes.
inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpRequestSense = 0x03;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpStartStopUnit = 0x1B;
inline constexpr uint8_t kOpReadCapacity10 = 0x25;
inline constexpr uint8_t kOpRead10 = 0x28;
inline constexpr uint8_t kOpWrite10 = 0x2A;
inline constexpr uint8_t kOpServiceActionIn16 = 0x9E;
inline constexpr uint8_t kServiceReadCapacity16 = 0x10;
inline constexpr uint8_t kOpAtaPassThrough12 = 0xA1;
inline constexpr uint8_t kAtaIdentifyDevice = 0xEC;

// Vendor command blocks: byte 0 is the vendor operation code, byte 1 the family.
inline constexpr uint8_t kOpVendor = 0xEE;
inline constexpr uint8_t kVendorRegister = 0x01;
inline constexpr uint8_t kVendorConfigureLun = 0x02;
inline constexpr uint8_t kVendorBlockMark = 0x50;
inline constexpr uint8_t kVendorBlockStatus = 0x51;
inline constexpr uint8_t kVendorLunConfig = 0x65;  // also the word access commands
inline constexpr uint8_t kVendorSecurity = 0x66;
inline constexpr uint8_t kVendorCacheClear = 0x6F;
inline constexpr uint8_t kVendorBridgeAccess = 0x80;
inline constexpr uint8_t kVendorBridgePower = 0x8B;
inline constexpr uint8_t kVendorControlAccess = 0x90;
inline constexpr uint8_t kVendorNandAccess = 0x95;
inline constexpr uint8_t kVendorIspAccess = 0x9F;
inline constexpr uint8_t kVendorTlcTest = 0xF2;
inline constexpr uint8_t kVendorFlashTest = 0xF8;

// Access kinds of the register family.
inline constexpr uint8_t kAccessCodeRead = 1;
inline constexpr uint8_t kAccessDataRead = 2;
inline constexpr uint8_t kAccessDataWrite = 3;
inline constexpr uint8_t kAccessRegisterRead = 4;
inline constexpr uint8_t kAccessRegisterWrite = 5;

// Sub-codes of the LUN configuration family.
inline constexpr uint8_t kLunCpuReset = 0x01;
inline constexpr uint8_t kLunDeviceId = 0x12;
inline constexpr uint8_t kLunDataRead = 0x28;
inline constexpr uint8_t kLunDataWrite = 0x2A;
inline constexpr uint8_t kLunConfigRead = 0x88;
inline constexpr uint8_t kLunConfigWrite = 0x8A;

// Modes of the LUN settings family.
inline constexpr uint8_t kLunDeviceChange = 0x82;
inline constexpr uint8_t kLunMediaChange = 0x83;
inline constexpr uint8_t kLunWriteProtect = 0x84;
inline constexpr uint8_t kLunTypeRead = 0x85;
inline constexpr uint8_t kLunTypeWrite = 0x86;
inline constexpr uint8_t kLunNumberRead = 0x87;
inline constexpr uint8_t kLunNumberWrite = 0x88;
inline constexpr uint8_t kLunIdRead = 0x89;
inline constexpr uint8_t kLunIdWrite = 0x8A;
inline constexpr uint8_t kLunLogIndex = 0x8C;
inline constexpr uint8_t kLunHidIndex = 0x8D;
inline constexpr uint8_t kWordWrite = 0x8C;  // same family, data out
inline constexpr uint8_t kWordRead = 0x8D;   // same family, whole sectors in

// Modes of the security family.
inline constexpr uint8_t kSecurityFwKey = 0x80;
inline constexpr uint8_t kSecurityInitPassword = 0x85;
inline constexpr uint8_t kSecurityGetPassword = 0x86;
inline constexpr uint8_t kSecurityVerifyPassword = 0x87;
inline constexpr uint8_t kSecurityCheck = 0x88;

// Modes of the bridge access family.
inline constexpr uint8_t kBridgeSpi = 0x7F;
inline constexpr uint8_t kBridgeConfigPage = 0x80;
inline constexpr uint8_t kBridgeFirmware = 0x81;
inline constexpr uint8_t kBridgeBist = 0x82;
inline constexpr uint8_t kBridgeConnect = 0x83;
inline constexpr uint8_t kBridgeErase = 0x84;
inline constexpr uint8_t kBridgePartitionRead = 0x85;
inline constexpr uint8_t kBridgePartitionWrite = 0x86;
inline constexpr uint8_t kBridgeButtonRead = 0x87;
inline constexpr uint8_t kBridgeButtonWrite = 0x88;

// Modes of the bridge power family.
inline constexpr uint8_t kPowerInfo = 0x01;
inline constexpr uint8_t kPowerSuspendOn = 0x02;
inline constexpr uint8_t kPowerSuspendOff = 0x03;
inline constexpr uint8_t kPowerTimer = 0x04;
inline constexpr uint8_t kPowerLed = 0x07;

// Modes of the control access and ISP families.
inline constexpr uint8_t kIspEndSegment = 0x80;
inline constexpr uint8_t kIspDownload = 0x81;
inline constexpr uint8_t kControlFlashId = 0x82;
inline constexpr uint8_t kControlSysReadyRead = 0x85;
inline constexpr uint8_t kControlSysReadyWrite = 0x86;
inline constexpr uint8_t kControlSysAddressRead = 0x8C;
inline constexpr uint8_t kControlSysAddressWrite = 0x8D;
inline constexpr uint8_t kControlFlashMethodRead = 0x8E;
inline constexpr uint8_t kControlFlashMethodWrite = 0x8F;

// Modes of the NAND access family.
inline constexpr uint8_t kNandSpareRead = 0x88;
inline constexpr uint8_t kNandPageRead = 0x89;
inline constexpr uint8_t kNandSpareWrite = 0x8A;
inline constexpr uint8_t kNandPageWrite = 0x8B;
inline constexpr uint8_t kNandErase = 0x8E;

// Modes of the block mark and block status families.
inline constexpr uint8_t kMarkStatusRead = 0x70;
inline constexpr uint8_t kMarkBad = 0x80;
inline constexpr uint8_t kStatusCheck = 0x00;
inline constexpr uint8_t kStatusEraseSystem = 0x01;

// Modes of the flash test family.
inline constexpr uint8_t kTestEcc = 0x80;
inline constexpr uint8_t kTestSetSlcBlocks = 0x82;
inline constexpr uint8_t kTestCopySlcToTlc = 0x84;
inline constexpr uint8_t kTestFillFifo = 0x86;
inline constexpr uint8_t kTestMlcBlockWrite = 0x88;
inline constexpr uint32_t kMainFifoBytes = 0x8000;

// Block report bytes of the block status family.
inline constexpr uint8_t kBlockGood = 0;
inline constexpr uint8_t kBlockBad = 1;
inline constexpr uint8_t kBlockSystem = 2;
// Error count the flash test reports for a block that is marked bad.
inline constexpr uint8_t kEccBadBlock = 0xCC;

// Sense keys and additional sense codes (fixed-format sense data).
inline constexpr uint8_t kSenseNotReady = 0x02;
inline constexpr uint8_t kSenseMediumError = 0x03;
inline constexpr uint8_t kSenseHardwareError = 0x04;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kSenseDataProtect = 0x07;
inline constexpr uint8_t kAscInvalidOpcode = 0x20;
inline constexpr uint8_t kAscLbaOutOfRange = 0x21;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscInvalidFieldInParameters = 0x26;
inline constexpr uint8_t kAscWriteProtected = 0x27;
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;
inline constexpr uint8_t kAscWriteError = 0x0C;
inline constexpr uint8_t kAscUnrecoveredRead = 0x11;
inline constexpr uint8_t kAscNotReady = 0x04;
inline constexpr uint8_t kAscqBecomingReady = 0x01;
inline constexpr uint8_t kAscEraseFailure = 0x51;
inline constexpr uint8_t kAscInternalFailure = 0x44;
inline constexpr uint8_t kAscSecurityError = 0x74;
inline constexpr uint8_t kAscqAccessNotAuthorized = 0x71;
inline constexpr uint8_t kScsiBusy = 0x08;

}  // namespace sim::storage
