#pragma once
// Texts of the update dialog: captions, messages, file names and the lines
// it writes to the debug channel. The log format is relied upon, so every
// text stays exactly as it is, blanks and line ends included.

namespace app {

// The version of every program of the project (its release), for --version
// and the About box; the caption keeps the version it has always shown.
inline constexpr const char* kProgramVersion = QRT_PROJECT_VERSION;

// Captions.
inline constexpr const wchar_t* kAppName = L"Kestrel";  // caption of message boxes
inline constexpr const wchar_t* kWindowCaption = L"PX720 FW Update Tool V0.0.0.7";
inline constexpr const wchar_t* kAboutVersionLine = L"Kestrel " QRT_PROJECT_VERSION ", (C) 2014";
inline constexpr const wchar_t* kAboutMenuText = L"&About PX9306 FWUpdate...";  // string 101
inline constexpr const wchar_t* kTextNotAvailable = L"N/A";
inline constexpr const wchar_t* kTextUpdateNow = L"UpdateNow";
inline constexpr const wchar_t* kTextRefresh = L"Refresh";
inline constexpr const wchar_t* kFlashTypeNames[] = {L"Default", L"SST", L"MXIC 25L512E", L"ATMEL"};

// Messages.
inline constexpr const wchar_t* kMsgUpdateOk = L" FW 82.08.09.02 Update OK!";
inline constexpr const wchar_t* kMsgUpdateFail = L" FW 82.08.09.02 Update Fail!";
// The version those two name.
inline constexpr const char* kMsgUpdateVersion = "82.08.09.02";
inline constexpr const wchar_t* kMsgCantRegisterNotification =
    L"Can't register device notification: ";
inline constexpr const wchar_t* kMsgCloseRefusedUpdating =
    L"The firmware update is still running. Closing the window now could leave the "
    L"controller without working firmware; it can be closed once the update has ended.";

// Files beside the program.
inline constexpr const wchar_t* kConfigFileName = L"Config.ini";
inline constexpr const wchar_t* kDefaultImageName = L"PX720-APP5_82_08_09_02_20170406 - XQW.bin";
inline constexpr const char* kUninstallerName = "unins000.exe";

// Language file.
inline constexpr const wchar_t* kIniSectionSetting = L"Setting";
inline constexpr const wchar_t* kIniKeyLanguage = L"Language";
inline constexpr const wchar_t* kIniKeyStaticTextFormat = L"StaticText%d";
inline constexpr const wchar_t* kIniKeyUpdateNow = L"UpdateNow";
inline constexpr const wchar_t* kIniKeyRefresh = L"Refresh";
inline constexpr const wchar_t* kLanguageEnglish = L"ENG";

// Version text of four bytes, byte 0 first.
inline constexpr const wchar_t* kVersionFormat = L"%x.%x.%x.%x";

// Debug lines.
inline constexpr unsigned kAppBuildDate = 0x20140811;
inline constexpr const wchar_t* kLogApStart = L"FW AP start:%X\n";
inline constexpr const wchar_t* kLogDetected = L"AP The QRT device is detected\n";
inline constexpr const wchar_t* kLogNotDetected = L"AP No QRT device is detected\n";
inline constexpr const wchar_t* kLogUpdateFwVersion = L"AP UpdateFWVersion:%8X\n";
inline constexpr const wchar_t* kTraceInquiryData = L"InqueryData[0x28]=%X, %X, %X, %X";
inline constexpr const wchar_t* kTraceVendorProduct = L"VendorID:%04X, ProductID:%X";
inline constexpr const wchar_t* kTraceGetBinFileVersion = L"Get TheBinFileVersion()";
inline constexpr const wchar_t* kTraceChipId = L"@@ m_ChipID = 0x%02X";
inline constexpr const wchar_t* kTraceBinVersion = L"@@ BIN_pVersion = 0x%02X,0x%02X,0x%02X,0x%02X";
inline constexpr const wchar_t* kTraceBinBcdVersion = L"@@ BIN_BCDVer = %d, %d, %d, %d";
inline constexpr const wchar_t* kTraceSpiVersion = L"@@ SPI_Version = %d, %d, %d, %d";
inline constexpr const wchar_t* kTraceRestartFail = L"\t  Restart Device Fail";
inline constexpr const wchar_t* kTraceVdrCmdCnt = L"--------> VDR_CMD_Cnt = %d";
inline constexpr const wchar_t* kTraceSpiIdx = L"m_SetSPI_Idx = 0x%x";
inline constexpr const wchar_t* kTraceDeviceChange = L"--- OnDeviceChange=%X, %X";

}  // namespace app
