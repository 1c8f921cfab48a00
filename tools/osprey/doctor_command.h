#pragma once
// osprey doctor: whether this machine and user can run the station, one
// line per check with the fix for each that fails.

#include <string>
#include <vector>

namespace osprey::tool {

inline constexpr char kDoctorUsage[] =
    "osprey doctor [--reports DIR] [--listen ADDR:PORT] [--json]";

int run_doctor_command(const std::vector<std::string>& words, bool json);

}  // namespace osprey::tool
