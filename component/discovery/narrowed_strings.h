#pragma once
// The wide strings of a file system parameter record, narrowed for the
// library for the time of one call.

#include <array>
#include <string>

#include "osprey.h"

namespace osprey::discovery {

// Puts narrow copies of the three wide strings in their place (a null
// string stays null). The caller's wide pointers go back when this ends, so
// the record never points to freed copies afterwards.
class NarrowedStrings {
 public:
  explicit NarrowedStrings(FSParamRecord& record);
  ~NarrowedStrings();
  NarrowedStrings(const NarrowedStrings&) = delete;
  NarrowedStrings& operator=(const NarrowedStrings&) = delete;

 private:
  static constexpr std::size_t kCount = 3;
  FSParamRecord& record_;
  std::array<char16_t*, kCount> wide_{};
  std::array<std::string, kCount> narrow_;
};

}  // namespace osprey::discovery
