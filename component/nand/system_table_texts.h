/*
 * Format strings for platform::trace::debug and debugf during the system table build. Each
 * conversion must match the argument the build passes. kFreeVbCount formats an int with %X, and
 * kPredict receives static_cast<int>(pages) for its %d. kRefused takes the reason strings that
 * refusal() and the die check return. Lines with no conversion go to debug, which takes no
 * arguments.
 */
#pragma once
// Trace lines and message box texts of the system table build.

namespace osprey::nand::texts {

inline constexpr char kBuild[] = "BuildUFDSystemTable(%d)";
inline constexpr char kPlaneNumber[] = " @@ Plane Number = %d";
inline constexpr char kInternalChip[] = " @@ InternalChip = 0x%04X";
inline constexpr char kBasicBlock[] = " @@ Basic Block  = 0x%04X";
inline constexpr char kExtendedBlock[] = " @@ ExtendedBlock= 0x%04X";
inline constexpr char kActualPage[] = " @@ Actual Page  = %d";
inline constexpr char kAddressPage[] = " @@ Address Page = %d";
inline constexpr char kFlashType[] = " @@ Flash Type   = 0x%04X";
// Traced just before the matching commands::refused outcome, with the same reason text.
inline constexpr char kRefused[] = " @@ Table build refused: %s";

inline constexpr char kBuildOnePlane[] = "BuildTheLFT_1P()";
inline constexpr char kBuildPlanes[] = "BuildTheLFT()";
// Only traced. The one-plane build still goes ahead on a part that is not two-plane.
inline constexpr char kNotTwoPlane[] = " @@ WARNING, IT'S NOT 2 PLANE FLASH !!!";
// Paired with kCeBack: one is traced when the DieDoubling constructor doubles the CE count, the
// other when restore() puts it back.
inline constexpr char kDieToCe[] = " === Change 2 Die to 2 CE ===";
inline constexpr char kCeBack[] = " === Return CE Number to BlockMap ===";
inline constexpr char kEd3[] = " === Build 4 Blocks For eD3_2Plane ===";
// vb_limit_ from Prepare(); 0 is printed when the capacity field is 0 and there is no limit.
inline constexpr char kVbLimit[] = " @@ VB Limit =0x%X";
inline constexpr char kRetryEcc[] = " Retry Read ECC Setting Register";
inline constexpr char kEccUnreadable[] = " @@ ECC Setting Register unreadable";
inline constexpr char kEccRestoreFail[] = " @@ ECC Setting Register not restored";
inline constexpr char kExtWct1[] = " @@ Special Modify TAT_A[0x22] For ExtWCTBlock=0x%x";
inline constexpr char kExtWct2[] = " @@ Special Modify TAT_A[0x23] For ExtWCTBlock2=0x%x";
// Receives the full 32-bit erase count, which set_special_entries packs across one TAT_A entry.
inline constexpr char kEraseCount[] = " @@ Special Modify TAT_A[0x20] For EraseCount=0x%x";
// Traced when a WCT or ExtWCT pair could not be found on chip 0.
inline constexpr char kNoWctBlocks[] = " @@ No WCT Blocks on Chip 0";
inline constexpr char kChipBlocks[] = " @@ 1 Chip Block Num = 0x%X";
inline constexpr char kChipUsed[] = " @@ 1 Chip Used Block = 0x%X";
// The page count predict_lft_pages computes for special TLC types.
inline constexpr char kPredict[] = " @@ Predict LFT Number = %d";
inline constexpr char kPredictError[] = "@@ === Predict LFT Number Error ! ===";
inline constexpr char kTatFull[] = " @@ LFT Pages Exceed TAT Table";
inline constexpr char kStopLoop1[] = " STOP_LOOP_1";
// Traced by cursors_stop for each used-up chip whose CE lies in the real lower half while doubling
// is active.
inline constexpr char kStopLoop3[] = " STOP_LOOP_3";
// vb_count_ and vb_limit_ when StoreCapacity finds fewer VBs than the limit asks for.
inline constexpr char kVbCount[] = " @@ VBCount = 0x%X, SettingVB = 0x%X";
inline constexpr char kVbNotEnough[] = " @@ Real VB is Not Enough";
inline constexpr char kFreeVbCount[] = " @@ Free VB Count = 0x%X";
inline constexpr char kListTooSmall[] = " @@ Log and Free Lists Exceed WCT";

inline constexpr char kPatchBadColumn[] = "@@ Patch Bad Column";
inline constexpr char kNextChip[] = "NextChipIndex=%x";
inline constexpr char kQuadChip[] = "CIndex=%x";
inline constexpr char kNoGoodBlock[] = " @@ Cannot SearchGoodBlock at Chip=0x%X";
inline constexpr char kNoGoodQuad[] = " @@ Cannot SearchGoodBlockX4 at Chip=0x%X";
inline constexpr char kBuildTatOnePlane[] = "BuildTAT_1P(%d)";
inline constexpr char kBuildTat[] = "BuildTAT(%d)";
inline constexpr char kTatCounterError[] = "BuildTAT_OnePlane Counter Error";

inline constexpr char kWriteLft1P[] = "WriteLFT_INFO_1P(%d)";
inline constexpr char kWriteLft[] = "WriteLFT_INFO(%d)";
inline constexpr char kWriteTat1P[] = "WriteTAT_INFO_1P(%d)";
inline constexpr char kWriteTat[] = "WriteTAT_INFO(%d)";
// Takes two values, an index and an address, unlike the other writer traces.
inline constexpr char kWriteWct1P[] = "WriteWCT_INFO_1P(%d, addr=%x)";
inline constexpr char kWriteWct[] = "WriteWCT_INFO(%d, addr=%x)";
inline constexpr char kWriteExt1P[] = "WriteExtWCT_INFO_1P(%d)";
inline constexpr char kWriteExt[] = "WriteExtWCT_INFO(%d)";
inline constexpr char kLftError[] = "Write LFT Error";
inline constexpr char kTatError[] = "Write TAT Error";
inline constexpr char kWctError[] = "Write WCT Error";
inline constexpr char kExtWctError[] = "Write ExtWCT Error";

inline constexpr char kClearOnePlane[] = "ClearFreeBlock_OnePlane(%d)";
inline constexpr char kClearOnePlaneFail[] = " ClearLogBlock_1P Fail";
inline constexpr char kClearLogFail[] = " ClearLogBlock Fail";
inline constexpr char kClearFreeFail[] = " ClearFreeBlock Fail";

}  // namespace osprey::nand::texts
