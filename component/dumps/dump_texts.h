#pragma once
// Texts of the failure dump and record files.

namespace osprey::dumps::texts {

inline constexpr char kDumpFolderSetting[] = "QRT_DUMP_DIR";
inline constexpr char kDumpFolderInState[] = "/qrt/dumps";
inline constexpr char kDumpWriteFail[] = "Dump file %s cannot be written";
inline constexpr char kRecordWriteFail[] = " Cannot write %s: %s";

}  // namespace osprey::dumps::texts
