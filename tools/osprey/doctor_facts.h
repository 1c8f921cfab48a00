#pragma once
// What "osprey doctor" reads from the machine: drivers, groups, the USB
// disks through the device layer, the registry, the reports folder and the
// grid's port. Reads only: nothing is written or made.

#include <string>

#include "tools/osprey/doctor_checks.h"
#include "tools/osprey/station_arguments.h"

namespace osprey::tool {

DoctorFacts gather_doctor_facts(const StationArguments& station, const std::string& simulation);

}  // namespace osprey::tool
