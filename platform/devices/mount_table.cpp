/*
 * Reads a mountinfo file into one Mount per line, with the device number, the unescaped mount
 * point and the unescaped source, and then answers which mount points belong to one block device.
 * read_mount_table keeps the file's order, skips lines with fewer than five fields and returns an
 * empty list when the file cannot be opened. mount_points_of matches a mount by its device number
 * or by its source node.
 */
#include "platform/devices/mount_table.h"

#include <fstream>
#include <sstream>

namespace platform::devices {
namespace {

bool octal(const std::string& digits) {
  return digits.find_first_not_of("01234567") == std::string::npos;
}

// Blanks, tabs, newlines and backslashes come as three octal digits.
std::string unescape(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // The i + 3 < size test makes sure three characters follow the backslash, so "\040" becomes
    // one character of value 32, a blank, while a short or non-octal escape is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field.substr(i + 1, 3))) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

std::vector<Mount> read_mount_table(const std::string& path) {
  std::vector<Mount> mounts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device_number, root, mount_point, word;
    if (!(fields >> id >> parent >> device_number >> root >> mount_point))
      continue;
    // Optional fields end at "-"; then the file system type and the source.
    while (fields >> word && word != "-") {
    }
    std::string type, source;
    // A line without the "-" separator leaves type and source empty, so its mount can only match
    // by device number.
    fields >> type >> source;
    mounts.push_back({device_number, unescape(mount_point), unescape(source)});
  }
  return mounts;
}

std::vector<std::string> mount_points_of(const std::vector<Mount>& mounts,
                                         const std::string& device_number,
                                         const std::string& node) {
  std::vector<std::string> points;
  for (const Mount& mount : mounts) {
    // The empty-node test stops a device with no node from matching every mount whose source is
    // empty.
    if (mount.device_number == device_number || (!node.empty() && mount.source == node))
      points.push_back(mount.mount_point);
  }
  return points;
}

}  // namespace platform::devices
