#pragma once
// The mode bytes, fixed values, sizes and trace texts that the component's
// command methods add to the vendor commands.

#include <cstdint>

namespace osprey::commands::mode {

// Access kinds of the register commands.
inline constexpr uint8_t kCodeRead = 1;
inline constexpr uint8_t kDataRead = 2;
inline constexpr uint8_t kDataWrite = 3;
inline constexpr uint8_t kRegisterRead = 4;
inline constexpr uint8_t kRegisterWrite = 5;

// Sub-codes of the configure-LUN commands.
inline constexpr uint8_t kCpuReset = 0x01;
inline constexpr uint8_t kDeviceId = 0x12;
inline constexpr uint8_t kLunDataRead = 0x28;
inline constexpr uint8_t kLunDataWrite = 0x2A;
inline constexpr uint8_t kLunConfigRead = 0x88;
inline constexpr uint8_t kLunConfigWrite = 0x8A;

// C6 of the LUN settings commands.
inline constexpr uint8_t kDeviceChange = 0x82;
inline constexpr uint8_t kMediaChange = 0x83;
inline constexpr uint8_t kMediaChangeC11 = 0x10;
inline constexpr uint8_t kWriteProtect = 0x84;
inline constexpr uint8_t kLunTypeRead = 0x85;
inline constexpr uint8_t kLunTypeWrite = 0x86;
inline constexpr uint8_t kLunNoRead = 0x87;
inline constexpr uint8_t kLunNoWrite = 0x88;
inline constexpr uint8_t kLunIdRead = 0x89;
inline constexpr uint8_t kLunIdWrite = 0x8A;
inline constexpr uint8_t kLogLunIndex = 0x8C;
inline constexpr uint8_t kHidLunIndex = 0x8D;

// C6 of the security commands.
inline constexpr uint8_t kFwKey = 0x80;
inline constexpr uint8_t kInitPassword = 0x85;
inline constexpr uint8_t kGetPassword = 0x86;
inline constexpr uint8_t kVerifyPassword = 0x87;
inline constexpr uint8_t kCheckSecurity = 0x88;

// Modes of the bridge access commands.
inline constexpr uint8_t kBridgeSpi = 0x7F;
inline constexpr uint8_t kBridgeConfigPage = 0x80;
inline constexpr uint8_t kBridgeFirmware = 0x81;
inline constexpr uint8_t kBist = 0x82;
inline constexpr uint8_t kDeviceConnect = 0x83;
inline constexpr uint8_t kErase = 0x84;
inline constexpr uint8_t kPartitionRead = 0x85;
inline constexpr uint8_t kPartitionWrite = 0x86;
inline constexpr uint8_t kButtonRead = 0x87;
inline constexpr uint8_t kButtonWrite = 0x88;
// C11 of a bridge area read; a write carries the caller's flag byte there.
inline constexpr uint8_t kBridgeReadC11 = 1;

// C6 of the bridge power commands.
inline constexpr uint8_t kPowerInfo = 1;
inline constexpr uint8_t kSuspendOn = 2;
inline constexpr uint8_t kSuspendOff = 3;
inline constexpr uint8_t kTimer = 4;
inline constexpr uint8_t kHdCapLed = 7;

// Modes of the ISP and control access commands.
inline constexpr uint8_t kEndSegment = 0x80;
inline constexpr uint8_t kInitSegment = 0x81;
inline constexpr uint8_t kFlashId = 0x82;
inline constexpr uint8_t kSysReadyRead = 0x85;
inline constexpr uint8_t kSysReadyWrite = 0x86;
inline constexpr uint8_t kSysAddressRead = 0x8C;
inline constexpr uint8_t kSysAddressWrite = 0x8D;
inline constexpr uint8_t kFlashMethodRead = 0x8E;
inline constexpr uint8_t kFlashMethodWrite = 0x8F;

// Modes of the NAND page, spare and block commands.
inline constexpr uint8_t kSpareRead = 0x88;
inline constexpr uint8_t kPageRead = 0x89;
inline constexpr uint8_t kSpareWrite = 0x8A;
inline constexpr uint8_t kPageWrite = 0x8B;
inline constexpr uint8_t kBlockErase = 0x8E;
inline constexpr uint8_t kStatusRead = 0x70;
inline constexpr uint8_t kStatusReadC11 = 0x70;
inline constexpr uint8_t kMarkBad = 0x80;
inline constexpr uint8_t kCheckBad = 0;
inline constexpr uint8_t kEraseSys = 1;
// Modes of the word access to large table pages.
inline constexpr uint8_t kWordWrite = 0x8C;
inline constexpr uint8_t kWordRead = 0x8D;

// Data lengths fixed by the methods.
inline constexpr uint16_t kLunConfigBytes = 48;
inline constexpr uint16_t kDeviceIdBytes = 16;
inline constexpr uint16_t kLunIdBytes = 5;
inline constexpr uint16_t kHidLunIndexBytes = 10;
inline constexpr uint16_t kPasswordBytes = 511;
inline constexpr uint16_t kFlashIdBytes = 64;
inline constexpr uint16_t kControlRecordBytes = 64;
inline constexpr uint16_t kPowerInfoBytes = 4;

// Controller registers that the raw page access switches.
inline constexpr uint16_t kEncryptionRegister = 0x2809;
inline constexpr uint16_t kEccSettingRegister = 0x2608;

}  // namespace osprey::commands::mode

namespace osprey::commands::method_text {
inline constexpr const char* kEnableSuspend = "EnableSuspned_USD()";
inline constexpr const char* kDisableSuspend = "DisableSuspned_USD()";
inline constexpr const char* kSetTimer = "SetTimer_USD()";
inline constexpr const char* kRetryXdata = " Retry ReadWriteXdata[0x%04X]";
inline constexpr const char* kRetryEncryption = " Retry Read Encryption Register2";
inline constexpr const char* kRetryEccSetting = " Retry Read ECC Setting Register2";
inline constexpr const char* kBlockRetryOver = " ReadWriteBlock Retry Over!!";
inline constexpr const char* kMaxEcc = " @@ MaxECC";
}  // namespace osprey::commands::method_text
