/*
 * Gathers the fixed values of the storage command layer: the standard operation codes and sizes,
 * the vendor sub-codes that pick a command family after 0xEE in byte 0, the fixed bytes some
 * vendor blocks carry in given modes, time-outs, and trace texts. The builders in
 * command_block.cpp and bridge_methods.cpp read the codes and fixed bytes; the texts holding %x,
 * %X or %08X are format strings for one unsigned value.
 */
#pragma once
// Operation codes, fixed command bytes, time-outs and trace texts of the
// storage command layer.

#include <cstdint>

namespace osprey::commands {

// Standard operation codes.
inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpStartStopUnit = 0x1B;
inline constexpr uint8_t kOpReadCapacity = 0x25;
inline constexpr uint8_t kOpRead10 = 0x28;
inline constexpr uint8_t kOpWrite10 = 0x2A;

inline constexpr uint8_t kInquiryByte1 = 0x80;
// cdb::inquiry puts this in the single byte 4, so it must stay at or below 255.
inline constexpr uint32_t kInquiryLength = 128;
inline constexpr uint32_t kReadCapacityLength = 8;
// The divisor of every byte-to-sector conversion in command_block.cpp: the READ(10) and WRITE(10)
// lengths, configure_lun and the C8 counts; 65536 bytes make 128 sectors.
inline constexpr uint32_t kSectorSize = 512;
// One command carries at most this much; sector transfers go in such chunks.
inline constexpr uint32_t kChunkBytes = 65536;

// Vendor command blocks: byte 0, then the sub-code in byte 1.
inline constexpr uint8_t kVendorOp = 0xEE;
inline constexpr uint8_t kSubRegister = 0x01;
inline constexpr uint8_t kSubConfigureLun = 0x02;
inline constexpr uint8_t kSubBlockMark = 0x50;
inline constexpr uint8_t kSubBlockStatus = 0x51;
inline constexpr uint8_t kSubLunConfig = 0x65;  // also the word access commands
inline constexpr uint8_t kSubSecurityConfig = 0x66;
inline constexpr uint8_t kSubCacheClear = 0x6F;
// Besides cdb::usd_access, spi_command_block uses it for the bridge SPI pass-through.
inline constexpr uint8_t kSubUsdAccess = 0x80;
inline constexpr uint8_t kSubUsdPower = 0x8B;
inline constexpr uint8_t kSubControlAccess = 0x90;
inline constexpr uint8_t kSubBlockAccess = 0x95;  // also spare access and block operations
inline constexpr uint8_t kSubIspAccess = 0x9F;
// The flash_test_read, flash_mode, copy_slc_to_tlc and mlc_vb_write blocks all start with this
// sub-code and differ by the mode in C6.
inline constexpr uint8_t kSubFlashTest = 0xF8;

// Sub-codes of the configure-LUN commands whose length travels in sectors.
inline constexpr uint8_t kConfigureLunReadSectors = 0x28;
// This and the read sub-code match the READ(10) and WRITE(10) operation codes.
inline constexpr uint8_t kConfigureLunWriteSectors = 0x2A;
// cdb::configure_lun masks the C7-C8 sector count with it when length_in_sectors is set.
inline constexpr uint8_t kConfigureLunSectorMask = 0x7F;

// Set in C14 by cdb::usd_access on writes only.
inline constexpr uint8_t kUsdAccessWriteC14 = 0x02;
// Shares 0x81 with kControlModeSectors, but the two live under different sub-codes (0x9F and
// 0x90).
inline constexpr uint8_t kIspModeInitSegment = 0x81;
inline constexpr uint8_t kIspInitSegmentC8 = 0x08;
inline constexpr uint8_t kControlModeSectors = 0x81;
inline constexpr uint8_t kControlModeFlashId = 0x82;
// cdb::control_access puts it in C8 in the flash-ID mode, for reads and writes alike.
inline constexpr uint8_t kControlFlashIdC8 = 0x05;
inline constexpr uint8_t kRawAccessBit = 0x80;  // C9 bit that also sets C11 to 1

// 0x8000 bytes, 64 sectors of kSectorSize.
inline constexpr uint32_t kFillMainFifoLength = 0x8000;

// Time-outs in seconds.
inline constexpr uint32_t kShortTimeout = 3;
// Seconds, unlike kSettleMs, which counts milliseconds.
inline constexpr uint32_t kCacheClearTimeout = 10;
inline constexpr uint32_t kMlcVbWriteTimeout = 6;
inline constexpr uint32_t kLongTimeout = 30;

// Pause before the commands that wait for the controller.
inline constexpr uint32_t kSettleMs = 10;

// Value of the status byte before a preset command.
inline constexpr uint8_t kStatusPreset = 1;

namespace text {
inline constexpr const char* kCreateStd = "Create CSTDCMDControl class";
inline constexpr const char* kCreateVendor = "Create CVCommCMDControl class";

// The leading space is part of each text as traced.
inline constexpr const char* kSendInquiry = " SendInquiry()";
inline constexpr const char* kSendTestUnitReady = " SendTestUnitReady()";
inline constexpr const char* kSendReadCapacity = " SendReadCapacity()";
inline constexpr const char* kLoadUnload = " SCSI_LoadUnload()";

inline constexpr const char* kReadDisk = "ReadDisk()";
inline constexpr const char* kReadCapacity = "ReadCapacity()";
inline constexpr const char* kReadCapacityEx = "ReadCapacityEx()";
inline constexpr const char* kReadDiskEx = "ReadDiskEx()";
inline constexpr const char* kWriteDisk = "WriteDisk()";
inline constexpr const char* kReadInquery = "ReadInquery()";

inline constexpr const char* kConfigureLunRead = " ConfigureLUNRead()";
inline constexpr const char* kConfigureLunWrite = " ConfigureLUNWrite()";
inline constexpr const char* kLunConfigRead = " LUNCONFIGRead()";
inline constexpr const char* kLunConfigWrite = " LUNCONFIGWrite()";
inline constexpr const char* kSecurityConfigRead = " SecurityConfigRead()";
inline constexpr const char* kSecurityConfigWrite = " SecurityConfigWrite()";
inline constexpr const char* kCacheClear = " CacheClear()";
inline constexpr const char* kUsdPowerRead = " USDPowerRead()";
inline constexpr const char* kUsdPowerWrite = " USDPowerWrite()";
inline constexpr const char* kIspAccessWrite = " ISPAccessWrite()";
// Takes one value, printed in lower-case hex.
inline constexpr const char* kControlAccessReadError = "Errorcode=%x";
inline constexpr const char* kSpareAccessRead = " SpareAccessRead()";
inline constexpr const char* kSpareAccessWrite = " SpareAccessWrite()";
inline constexpr const char* kBlockAccessReadError = "BAR_ERR";
// Texts of the form ` @@ ...=%X` carry a code in upper-case hex; their plain neighbours carry
// none.
inline constexpr const char* kBlockAccessWriteCode = " @@ BAW_ERR=%X";
inline constexpr const char* kBlockAccessWriteError = "BAW_ERR";
inline constexpr const char* kBlockOperationCode = " @@ BOR_ERR=%X";
inline constexpr const char* kWordAccessReadError = "WAR_ERR";
inline constexpr const char* kWordAccessWriteCode = " @@ WAW_ERR=%X";
inline constexpr const char* kWordAccessWriteError = "WAW_ERR";
inline constexpr const char* kBlockMarkRead = " BlockMarkRead()";
inline constexpr const char* kBlockMarkWrite = " BlockMarkWrite()";
inline constexpr const char* kTestCommandRead = " TestCommandRead()";
inline constexpr const char* kTestCommandWrite = " TestCommandWrite()";
inline constexpr const char* kAtaCommandRead = "ATACommandRead()";

inline constexpr const char* kF8RequestError = "status err";
inline constexpr const char* kF8StatusError = "SCSI status err";
inline constexpr const char* kF8ErrorCode = "ErrorCode=%x";
inline constexpr const char* kSetThreeSlcVb = "Set Three SLC VB";
// %08X pads to eight upper-case hex digits: block 0x1A prints as 0x0000001A.
inline constexpr const char* kCopySlcToTlc = "Copy SLC to TLC: BlockAddr=0x%08X";
inline constexpr const char* kFillMainFifo = "Fill Main FIFO";
// Two leading spaces set these apart in the trace, as with kSpacedErrorCode.
inline constexpr const char* kFillMainFifoRequestError = "  FMF_ERR";
inline constexpr const char* kFillMainFifoStatusError = "  FMF_SCSI_ERR";
inline constexpr const char* kMlcVbWrite = "MLCVBWrite: BlockAddr=0x%08X";
inline constexpr const char* kMlcVbWriteRequestError = "  MVW_ERR";
inline constexpr const char* kMlcVbWriteStatusError = "  MVW_SCSI_ERR";
inline constexpr const char* kSpacedErrorCode = "  ErrorCode = 0x%x";
}  // namespace text

}  // namespace osprey::commands
