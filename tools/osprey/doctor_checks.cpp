/*
 * Turns the gathered DoctorFacts into a list of named checks. Each check either passes with a
 * finding, or fails with a finding and a fix. doctor_checks fixes the order: simulation or the sg
 * module first, then one check per attached drive, then the registry files and the registration,
 * then the reports folder, and last the listen address.
 */
#include "tools/osprey/doctor_checks.h"

#include <cstring>

namespace osprey::tool {
namespace {

constexpr const char* kRule = "60-osprey.rules";

DoctorCheck passed(std::string name, std::string finding) {
  // A passed check carries an empty fix, keeping DoctorCheck's rule that fix is empty when ok is
  // true.
  return {std::move(name), true, std::move(finding), {}};
}

DoctorCheck failed(std::string name, std::string finding, std::string fix) {
  return {std::move(name), false, std::move(finding), std::move(fix)};
}

DoctorCheck sg_module(const DoctorFacts& facts) {
  if (facts.sg_module)
    return passed("sg", "the SCSI generic driver (sg) is loaded");
  return failed("sg", "the SCSI generic driver (sg) is not loaded: drives have no /dev/sg node",
                "load it with 'modprobe sg' and add 'sg' to /etc/modules-load.d/osprey.conf");
}

// Why this user may not open a drive, from what the machine tells.
std::string access_fix(const DoctorFacts& facts) {
  // Causes are tried in order: the udev rule, then the group, then membership. The fix names the
  // first missing step. When all three are present, the rule's match on the drive is suspected.
  if (!facts.udev_rule)
    return std::string("install the udev rule ") + kRule +
           " (it comes with the osprey package), run 'udevadm control --reload' and plug the "
           "drives in again";
  if (!facts.osprey_group_exists)
    return "create the system group osprey ('systemd-sysusers' with the package's file, or "
           "'addgroup --system osprey'), then plug the drives in again";
  if (!facts.in_osprey_group)
    return "this user is not in the group osprey: 'usermod -aG osprey USER', then log in again "
           "(or run the station as the service user osprey)";
  return std::string("the group osprey may not open it: check that ") + kRule +
         " matches the drive's USB identity, then plug it in again";
}

void drive_access(const DoctorFacts& facts, std::vector<DoctorCheck>& checks) {
  // With no drives attached, a single passing "drives" check stands for the whole step.
  if (facts.disks.empty()) {
    checks.push_back(passed("drives", "no USB drive is attached"));
    return;
  }
  for (const DiskAccessFact& disk : facts.disks) {
    // Only EACCES and EPERM get the permission fix; any other errno points to the connection.
    if (disk.error == 0)
      checks.push_back(passed("drive", "this user can open " + disk.name));
    else
      checks.push_back(
          failed("drive", "this user cannot open " + disk.name + ": " + std::strerror(disk.error),
                 disk.error == EACCES || disk.error == EPERM
                     ? access_fix(facts)
                     : "check the drive's connection and 'dmesg'"));
  }
}

void registry(const DoctorFacts& facts, std::vector<DoctorCheck>& checks) {
  // registered points to the first fact that has a library. Each fact with a problem adds its own
  // failing check and is never taken as the registration.
  const RegistrationFact* registered = nullptr;
  for (const RegistrationFact& fact : facts.registrations) {
    if (fact.problem) {
      checks.push_back(
          failed("registry", *fact.problem,
                 "move the file " + fact.store + " aside; 'osprey register' makes a new one"));
      continue;
    }
    if (fact.library && registered == nullptr)
      registered = &fact;
  }
  // Exactly one registration check is added, however many facts there are.
  if (registered != nullptr)
    checks.push_back(passed("registration", "the component is registered in " + registered->root +
                                                " as " + *registered->library + " (registry file " +
                                                registered->store + ")"));
  else
    checks.push_back(failed("registration", "the component is not registered",
                            "run 'sudo osprey register' for every user, or 'osprey register' "
                            "for this user only"));
}

DoctorCheck reports(const DoctorFacts& facts) {
  if (!facts.reports_exist)
    return passed("reports", "the reports folder " + facts.reports +
                                 " is not there yet; the station makes it, private, on start");
  // An empty reports_fault means no fault was found in an existing folder.
  if (facts.reports_fault.empty())
    return passed("reports", "the reports folder " + facts.reports + " is safe");
  return failed("reports",
                "the reports folder " + facts.reports + " is refused: " + facts.reports_fault,
                "make it a folder of the station's user that nobody else may write to "
                "('chmod go-w', 'chown'), or choose another with --reports");
}

DoctorCheck port(const DoctorFacts& facts) {
  // An empty listen_error means the address could be listened on.
  if (facts.listen_error.empty())
    return passed("listen", "the port grid can listen at " + facts.listen);
  return failed("listen",
                "the port grid cannot listen at " + facts.listen + ": " + facts.listen_error,
                "stop what listens there ('ss -ltnp'), or choose another with --listen ADDR:PORT");
}

}  // namespace

std::vector<DoctorCheck> doctor_checks(const DoctorFacts& facts) {
  std::vector<DoctorCheck> checks;
  // For a simulated machine, the first slot holds a passing simulation check instead of the sg
  // module check.
  if (facts.simulated)
    checks.push_back(passed(
        "simulation", "the simulated machine " + facts.simulation + " is well formed and in use"));
  else
    checks.push_back(sg_module(facts));
  drive_access(facts, checks);
  registry(facts, checks);
  checks.push_back(reports(facts));
  checks.push_back(port(facts));
  return checks;
}

}  // namespace osprey::tool
