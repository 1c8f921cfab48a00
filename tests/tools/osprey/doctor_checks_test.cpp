/*
 * Tests doctor_checks, which turns a DoctorFacts record into named checks, each carrying ok, a
 * finding and a fix. Every test starts from healthy(), alters a few facts, and looks up the
 * resulting checks by name, expecting every check the faults do not touch to pass.
 */
#include "tools/osprey/doctor_checks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace osprey::tool {
namespace {

// A machine where everything holds: the station would run.
DoctorFacts healthy() {
  DoctorFacts facts;
  facts.sg_module = true;
  facts.udev_rule = true;
  facts.osprey_group_exists = true;
  facts.in_osprey_group = true;
  // An error of 0 means the disk opened; the fault cases below set EACCES, EPERM or EIO here.
  facts.disks = {{"\\\\?\\usbstor#disk&ven_qrt", 0}};
  // Only the machine-wide entry names a library, so the registration finding reports
  // HKEY_LOCAL_MACHINE with that path.
  facts.registrations = {
      {"HKEY_LOCAL_MACHINE", "/var/lib/qrt/registry.db", std::nullopt, "/usr/lib/libosprey.so.1"},
      {"HKEY_CURRENT_USER", "/home/u/.config/qrt/registry.db", std::nullopt, std::nullopt}};
  facts.reports = "/var/lib/osprey/reports";
  facts.reports_exist = true;
  facts.listen = "127.0.0.1:8086";
  return facts;
}

// Returns a pointer into `checks` that is valid while the vector lives, or null when no check has
// that name.
const DoctorCheck* find(const std::vector<DoctorCheck>& checks, const std::string& name) {
  for (const DoctorCheck& check : checks) {
    if (check.name == name)
      return &check;
  }
  return nullptr;
}

TEST(DoctorChecks, AHealthyMachinePassesEveryCheckInOrder) {
  const std::vector<DoctorCheck> checks = doctor_checks(healthy());
  std::vector<std::string> names;
  for (const DoctorCheck& check : checks) {
    EXPECT_TRUE(check.ok) << check.name << ": " << check.finding;
    EXPECT_EQ(check.fix, "") << check.name;
    names.push_back(check.name);
  }
  // The checks come back in a fixed order. No "registry" check appears while every registration is
  // sound.
  EXPECT_EQ(names, (std::vector<std::string>{"sg", "drive", "registration", "reports", "listen"}));
  EXPECT_NE(
      find(checks, "registration")->finding.find("HKEY_LOCAL_MACHINE as /usr/lib/libosprey.so.1"),
      std::string::npos);
}

// Each fault fails its own check only, with the fix that cures it.
struct FaultCase {
  const char* what;
  std::function<void(DoctorFacts&)> fault;
  const char* check;
  const char* fix;  // a part of the fix
};

TEST(DoctorChecks, EachFaultFailsItsCheckWithItsFix) {
  // The four denial cases differ only in which prerequisite is missing, and each expects a
  // different fix. EPERM counts as a denial just as EACCES does.
  const FaultCase cases[] = {
      {"sg not loaded", [](DoctorFacts& f) { f.sg_module = false; }, "sg", "modprobe sg"},
      {"drive denied, no rule",
       [](DoctorFacts& f) {
         f.disks[0].error = EACCES;
         f.udev_rule = false;
       },
       "drive", "install the udev rule 60-osprey.rules"},
      {"drive denied, no group",
       [](DoctorFacts& f) {
         f.disks[0].error = EACCES;
         f.osprey_group_exists = false;
       },
       "drive", "create the system group osprey"},
      {"drive denied, user outside the group",
       [](DoctorFacts& f) {
         f.disks[0].error = EPERM;
         f.in_osprey_group = false;
       },
       "drive", "usermod -aG osprey"},
      {"drive denied though all is in place", [](DoctorFacts& f) { f.disks[0].error = EACCES; },
       "drive", "matches the drive's USB identity"},
      {"drive gone", [](DoctorFacts& f) { f.disks[0].error = EIO; }, "drive", "dmesg"},
      {"not registered", [](DoctorFacts& f) { f.registrations[0].library.reset(); }, "registration",
       "osprey register"},
      {"reports writable by others",
       [](DoctorFacts& f) { f.reports_fault = "a folder others may write to (mode 777)"; },
       "reports", "nobody else may write"},
      {"port taken", [](DoctorFacts& f) { f.listen_error = "Address already in use"; }, "listen",
       "--listen ADDR:PORT"},
  };
  for (const FaultCase& c : cases) {
    // A fresh healthy copy for each case keeps one case's fault from leaking into the next.
    DoctorFacts facts = healthy();
    c.fault(facts);
    const std::vector<DoctorCheck> checks = doctor_checks(facts);
    for (const DoctorCheck& check : checks) {
      if (check.name != c.check) {
        // Every check other than the faulted one must still pass.
        EXPECT_TRUE(check.ok) << c.what << ": " << check.name << " failed too";
        continue;
      }
      EXPECT_FALSE(check.ok) << c.what;
      EXPECT_NE(check.fix.find(c.fix), std::string::npos) << c.what << ": " << check.fix;
    }
    // The loop above passes silently if the named check is absent, so its presence is asserted
    // separately.
    EXPECT_NE(find(checks, c.check), nullptr) << c.what;
  }
}

TEST(DoctorChecks, TheRegistrationFoundFirstIsNamedEvenWhenTheOtherFileIsDamaged) {
  DoctorFacts facts = healthy();
  // The first registration is damaged and has no library, while the second has one. A separate
  // "registry" check fails and names the damaged file, and "registration" still passes using the
  // user-wide entry.
  facts.registrations[0].library.reset();
  facts.registrations[0].problem = "the registry file is damaged";
  facts.registrations[1].library = "/home/u/lib/libosprey.so.1";
  const std::vector<DoctorCheck> checks = doctor_checks(facts);
  EXPECT_FALSE(find(checks, "registry")->ok);
  EXPECT_NE(find(checks, "registry")->fix.find("move the file /var/lib/qrt/registry.db aside"),
            std::string::npos);
  const DoctorCheck* registration = find(checks, "registration");
  EXPECT_TRUE(registration->ok);
  EXPECT_NE(registration->finding.find("HKEY_CURRENT_USER"), std::string::npos);
}

TEST(DoctorChecks, SimulationReplacesTheDriverCheckAndMissingReportsFolderIsFine) {
  DoctorFacts facts = healthy();
  // In simulation an "sg" check is absent and a "simulation" check naming the path appears in its
  // place. A missing reports folder and an empty disk list still pass, and the disk check is named
  // "drives".
  facts.simulated = true;
  facts.simulation = "/tmp/line";
  facts.sg_module = false;  // the simulated machine needs no driver
  facts.reports_exist = false;
  facts.disks.clear();
  const std::vector<DoctorCheck> checks = doctor_checks(facts);
  EXPECT_EQ(find(checks, "sg"), nullptr);
  ASSERT_NE(find(checks, "simulation"), nullptr);
  EXPECT_NE(find(checks, "simulation")->finding.find("/tmp/line"), std::string::npos);
  for (const DoctorCheck& check : checks)
    EXPECT_TRUE(check.ok) << check.name;
  EXPECT_NE(find(checks, "drives"), nullptr);
}

}  // namespace
}  // namespace osprey::tool
