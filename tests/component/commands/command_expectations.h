#pragma once
// What one command should look like on the way out.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/platform/scsi/fake_scsi.h"

namespace test {

struct Expected {
  std::vector<uint8_t> cdb;  // as declared: its size is the declared length
  platform::scsi::Direction direction;
  uint32_t length;
  uint32_t timeout_seconds;
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  uint8_t status_preset = 0;
};

inline void expect_request(const RecordedRequest& recorded, const Expected& expected) {
  const auto& request = recorded.request;
  EXPECT_EQ(std::vector<uint8_t>(request.cdb.begin(), request.cdb.begin() + request.cdb_length),
            expected.cdb);
  // Bytes past the declared length stay zero.
  for (size_t i = request.cdb_length; i < request.cdb.size(); ++i)
    EXPECT_EQ(request.cdb[i], 0) << "byte " << i;
  EXPECT_EQ(request.direction, expected.direction);
  EXPECT_EQ(recorded.data_length, expected.length);
  EXPECT_EQ(request.timeout_seconds, expected.timeout_seconds);
  EXPECT_EQ(request.path_id, expected.path_id);
  EXPECT_EQ(request.target_id, expected.target_id);
  EXPECT_EQ(request.lun, expected.lun);
  EXPECT_EQ(request.status_preset, expected.status_preset);
}

inline std::vector<uint8_t> pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i)
    bytes[i] = pattern_byte(i);
  return bytes;
}

// Distinct from pattern(), for data the caller sends.
inline std::vector<uint8_t> input_bytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(0xC0 ^ i);
  return bytes;
}

}  // namespace test
