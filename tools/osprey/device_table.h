#pragma once
// The caller's disk handle table, kept the way a client of the component
// keeps it: the tool opens each device itself, puts the handle at a free
// index and hands the component the table and that index. Every handle the
// table holds is closed when it goes.

#include <optional>
#include <string>

#include "osprey.h"

namespace osprey::tool {

class DeviceTable {
 public:
  DeviceTable();
  ~DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  // Opens a SCSI generic or block node ("/dev/sg0", "/dev/sdb") into the
  // first free entry. Nullopt after writing to standard error why not.
  std::optional<BYTE> open(const std::string& path);
  void close(BYTE index);

  HANDLE* handles() { return handles_; }

 private:
  HANDLE handles_[OSPREY_DISK_HANDLES];
};

}  // namespace osprey::tool
