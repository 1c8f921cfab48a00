#pragma once
// The fake file system library, loaded and named in QRT_FS_LIBRARY for the
// life of a test.

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "osprey.h"
#include "tests/component/discovery/fake_fs_library.h"
#include "tests/support/scoped_env.h"

// The record is packed: its string fields are read by value, never bound to
// a reference.
inline char16_t* wide_string(const FSParamRecord& record, int index) {
  return record.strings[index].wide;
}
inline char* narrow_string(const FSParamRecord& record, int index) {
  return record.strings[index].narrow;
}

class FakeFs {
 public:
  FakeFs()
      : handle_(dlopen(FAKE_FS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)),
        setting_("QRT_FS_LIBRARY", FAKE_FS_LIBRARY_PATH) {
    answer({});
  }
  ~FakeFs() {
    if (handle_ != nullptr)
      dlclose(handle_);
  }
  FakeFs(const FakeFs&) = delete;
  FakeFs& operator=(const FakeFs&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // Result codes of the coming calls; the last one repeats.
  void answer(const std::vector<int32_t>& results, uint32_t root_sector = 0) {
    if (handle_ != nullptr)
      function<FakeFsResetFn>(kFakeFsReset)(results.data(), static_cast<int32_t>(results.size()),
                                            root_sector);
  }

  std::vector<FakeFsCall> calls() const {
    std::vector<FakeFsCall> all;
    if (handle_ == nullptr)
      return all;
    const int32_t count = function<FakeFsCallCountFn>(kFakeFsCallCount)();
    for (int32_t i = 0; i < count; ++i)
      all.push_back(*function<FakeFsCallFn>(kFakeFsCall)(i));
    return all;
  }

 private:
  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }

  void* handle_;
  ScopedEnv setting_;
};
