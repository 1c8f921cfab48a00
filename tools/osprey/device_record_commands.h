#pragma once
// The registry records of USB devices through the component:
// "osprey delete-record VID PID [VENDOR PRODUCT REVISION]" deletes the
// device's record (and with the three texts its disk record);
// "osprey ignore-serial VID PID" makes the platform ignore its serial number.
// VID and PID are hexadecimal ("1209" or "0x1209").

#include <string>
#include <vector>

namespace osprey::tool {

// Exit status: 0 done, 1 failed, 2 wrong usage, 3 the component cannot be used.
int run_delete_record(const std::vector<std::string>& arguments);
int run_ignore_serial(const std::vector<std::string>& arguments);

}  // namespace osprey::tool
