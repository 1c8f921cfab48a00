/*
 * Records each call the component makes into the file system library and answers it with a result
 * code chosen by the test. The three variables in the anonymous namespace are the shared state:
 * fake_fs_reset loads the codes, sets the root sector and empties the log; each knlfs_ export goes
 * through record, which logs the call and writes record->result; fake_fs_call_count and
 * fake_fs_call read the log back. Calls pile up until the next reset.
 */
#include "tests/component/discovery/fake_fs_library.h"

#include <cstring>
#include <vector>

#include "osprey.h"

namespace {

std::vector<int32_t> results;
std::vector<FakeFsCall> calls;
uint32_t answer_sector = 0;

// The result is picked by this call's position before it is appended. With results {7, 0}: call 0
// gets 7, call 1 gets 0, and every later call also gets 0 because the last code repeats. With no
// codes every call gets 0.
void record(FSParamRecord* record, const char* name, uint32_t argument) {
  FakeFsCall call{};
  // Copying at most size - 1 bytes into the zeroed struct keeps the name terminated even when it
  // is cut.
  std::strncpy(call.export_name, name, sizeof call.export_name - 1);
  call.argument = argument;
  for (int i = 0; i < 3; ++i) {
    // Only the narrow view of each string field is read; a null one leaves has_string 0 and its
    // strings slot all zero.
    const char* text = record->strings[i].narrow;
    call.has_string[i] = text != nullptr;
    if (text != nullptr)
      std::strncpy(call.strings[i], text, sizeof call.strings[i] - 1);
  }
  const std::size_t next = calls.size();
  record->result = results.empty() ? 0 : results[next < results.size() ? next : results.size() - 1];
  calls.push_back(call);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fake_fs_reset(const int32_t* codes, int32_t count,
                                                          uint32_t root_sector) {
  // A count of 0 leaves results empty, so later calls answer 0.
  results.assign(codes, codes + count);
  calls.clear();
  answer_sector = root_sector;
}

__attribute__((visibility("default"))) int32_t fake_fs_call_count() {
  return static_cast<int32_t>(calls.size());
}

// The pointer is into the vector, so the next recorded call or reset can invalidate it;
// FakeFs::calls copies each entry at once.
__attribute__((visibility("default"))) const FakeFsCall* fake_fs_call(int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < calls.size() ? &calls[index] : nullptr;
}

__attribute__((visibility("default"))) void knlfs_CreateFileSystemImage(FSParamRecord* r) {
  record(r, "knlfs_CreateFileSystemImage", 0);
}

__attribute__((visibility("default"))) void knlfs_BuildDriveFileSystem(FSParamRecord* r,
                                                                       DWORD drive) {
  record(r, "knlfs_BuildDriveFileSystem", drive);
}

__attribute__((visibility("default"))) void knlfs_BuildPhyDiskFileSystem(FSParamRecord* r,
                                                                         DWORD number) {
  record(r, "knlfs_BuildPhyDiskFileSystem", number);
}

__attribute__((visibility("default"))) void knlfs_BuildPhyDiskFileSystemNoUMount(FSParamRecord* r,
                                                                                 DWORD number) {
  record(r, "knlfs_BuildPhyDiskFileSystemNoUMount", number);
}

__attribute__((visibility("default"))) DWORD knlfs_GetFAT32RootSectorAddr(FSParamRecord* r) {
  record(r, "knlfs_GetFAT32RootSectorAddr", 0);
  // The sector comes from the last reset, not from the record.
  return answer_sector;
}
}
