/*
 * Calls the outside file system library's exports on a parameter record. Each entry point goes
 * through run_export, which reaches the export through call_fs_export_as and folds the outcome
 * into one value: the platform's load error, or library_result of the record once the export has
 * run. The W forms first swap the record's wide strings for narrow copies through NarrowedStrings,
 * which puts the wide pointers back when the call returns.
 */
#include "component/discovery/file_system_images.h"

#include "component/discovery/discovery_texts.h"
#include "component/discovery/fs_library.h"
#include "component/discovery/narrowed_strings.h"

namespace osprey::discovery {
namespace {

// A record the library could not be handed fails like a library failure.
template <typename Function, typename Call>
int32_t run_export(FSParamRecord* record, const char* export_name, Call call) {
  // A null record returns 0 without loading the library.
  if (record == nullptr)
    return 0;
  // A nonzero error means the export never ran, so the record's result is not read.
  const int error = call_fs_export_as<Function>(export_name, call);
  // For example, result code 0 gives 1, result code 5 gives 0, and a library that cannot be loaded
  // gives the platform's error.
  return error != 0 ? error : library_result(*record);
}

int32_t create_image(FSParamRecord* record) {
  return run_export<CreateFileSystemImageFn>(
      record, texts::kCreateFileSystemImage,
      [&](CreateFileSystemImageFn create) { create(record); });
}

int32_t build_drive(FSParamRecord* record, DWORD drive) {
  return run_export<BuildDriveFileSystemFn>(
      record, texts::kBuildDriveFileSystem,
      [&](BuildDriveFileSystemFn build) { build(record, drive); });
}

}  // namespace

int32_t CreateFileSystemImage(FSParamRecord* record) {
  return create_image(record);
}

int32_t CreateFileSystemImageW(FSParamRecord* record) {
  if (record == nullptr)
    return 0;
  // `narrowed` lives until the return, so the narrow copies stay valid for the whole export call.
  NarrowedStrings narrowed(*record);
  return create_image(record);
}

int32_t BuildDriveFileSystem(FSParamRecord* record, DWORD drive) {
  return build_drive(record, drive);
}

int32_t BuildDriveFileSystemW(FSParamRecord* record, DWORD drive) {
  if (record == nullptr)
    return 0;
  NarrowedStrings narrowed(*record);
  return build_drive(record, drive);
}

int32_t GetFAT32RootSectorAddr(FSParamRecord* record, DWORD* address) {
  return run_export<GetFAT32RootSectorAddrFn>(record, texts::kGetFAT32RootSectorAddr,
                                              [&](GetFAT32RootSectorAddrFn get) {
                                                // The answer is written only when the export ran and
                                                // `address` is not null; otherwise *address is
                                                // unchanged.
                                                const DWORD answer = get(record);
                                                if (address != nullptr)
                                                  *address = answer;
                                              });
}

}  // namespace osprey::discovery
