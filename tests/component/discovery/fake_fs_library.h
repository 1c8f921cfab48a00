#pragma once
// A stand-in for the outside file system library, built for the tests only:
// it records every call and writes the result codes a test asks for. A test
// keeps it loaded itself, so what it records outlives the component's own
// load and free around each call.

#include <cstdint>

struct FakeFsCall {
  char export_name[64];
  uint32_t argument;      // drive or device number; 0 for the others
  int32_t has_string[3];  // the record's string fields were not null
  char strings[3][128];   // what they held, as narrow strings
};

extern "C" {
// Result codes for the coming calls, in order; the last one repeats. No
// codes: 0. Clears the recorded calls.
using FakeFsResetFn = void (*)(const int32_t* results, int32_t count, uint32_t root_sector);
using FakeFsCallCountFn = int32_t (*)();
using FakeFsCallFn = const FakeFsCall* (*)(int32_t index);
}

inline constexpr char kFakeFsReset[] = "fake_fs_reset";
inline constexpr char kFakeFsCallCount[] = "fake_fs_call_count";
inline constexpr char kFakeFsCall[] = "fake_fs_call";
