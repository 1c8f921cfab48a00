#pragma once
// Where block devices are mounted, read from a mountinfo file
// (/proc/self/mountinfo).

#include <map>
#include <string>
#include <vector>

namespace platform::devices {

struct Mount {
  std::string device_number;  // "8:17"
  std::string mount_point;    // unescaped
  std::string source;         // "/dev/sdb1"
};

// In the file's order; empty when the file cannot be read.
std::vector<Mount> read_mount_table(const std::string& path);

// The mount points of the block device with this number or node, in mount order.
std::vector<std::string> mount_points_of(const std::vector<Mount>& mounts,
                                         const std::string& device_number, const std::string& node);

}  // namespace platform::devices
