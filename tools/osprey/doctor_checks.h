#pragma once
// What "osprey doctor" finds out and how it judges it: the facts come from
// the machine (doctor_facts.h), the judgement is here, one line each with
// the fix.

#include <optional>
#include <string>
#include <vector>

namespace osprey::tool {

struct DiskAccessFact {
  std::string name;  // the disk's interface name
  int error = 0;     // errno of opening it; 0 when it opened
};

struct RegistrationFact {
  std::string root;                    // "HKEY_LOCAL_MACHINE"
  std::string store;                   // its registry file
  std::optional<std::string> problem;  // why the file cannot be read
  std::optional<std::string> library;  // the registered library, when there is one
};

struct DoctorFacts {
  bool simulated = false;
  std::string simulation;  // the --simulate setting
  bool sg_module = false;
  bool udev_rule = false;
  bool osprey_group_exists = false;
  bool in_osprey_group = false;
  std::vector<DiskAccessFact> disks;  // the USB disks
  std::vector<RegistrationFact> registrations;
  std::string reports;
  bool reports_exist = false;
  std::string reports_fault;  // empty: safe
  std::string listen;
  std::string listen_error;  // empty: free
};

struct DoctorCheck {
  std::string name;
  bool ok = false;
  std::string finding;
  std::string fix;  // empty when ok
};

std::vector<DoctorCheck> doctor_checks(const DoctorFacts& facts);

}  // namespace osprey::tool
