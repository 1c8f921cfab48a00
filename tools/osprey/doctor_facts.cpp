/*
 * Gathers the facts the doctor command judges, each read from the running system: the sg module's
 * sysfs entry, the 60-osprey.rules file in any of four udev rule folders, membership of the osprey
 * group, whether each USB disk opens through the device layer, the component's InprocServer32
 * entry under two registry roots, the reports folder, and whether the listen address can be bound.
 * gather_doctor_facts calls the helpers one after another into a single DoctorFacts. No helper
 * uses another's result. The reports folder's fault is asked only when the folder exists.
 */
#include "tools/osprey/doctor_facts.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "osprey.h"
#include "platform/com/guid_string.h"
#include "platform/devices/devices.h"
#include "platform/files/record_places.h"
#include "platform/registry/registry.h"
#include "tools/osprey/registry_problem.h"

namespace osprey::tool {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace dev = platform::devices;

constexpr const char* kGroup = "osprey";
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/lib/udev/rules.d", "/usr/lib/udev/rules.d"};

// symlink_status makes a dangling link still count as present; the error_code overload turns a
// missing or unreadable path into false instead of an exception.
bool exists(const std::string& path) {
  std::error_code failed;
  return fs::exists(fs::symlink_status(path, failed));
}

bool rule_installed() {
  // The folders are tried in array order and the first one holding the rule ends the search.
  for (const char* folder : kRuleFolders) {
    if (exists(std::string(folder) + "/60-osprey.rules"))
      return true;
  }
  return false;
}

// Both flags stay false when the group is unknown. The effective group is tested first; otherwise
// the supplementary list is sized by getgroups(0) and then filled.
void group_facts(DoctorFacts& facts) {
  const group* entry = getgrnam(kGroup);
  facts.osprey_group_exists = entry != nullptr;
  if (entry == nullptr)
    return;
  const gid_t wanted = entry->gr_gid;
  if (getegid() == wanted) {
    facts.in_osprey_group = true;
    return;
  }
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? count : 0);
  const int got = getgroups(static_cast<int>(groups.size()), groups.data());
  // Only the count the second call returned is used, so a failed call (negative) runs no iteration
  // and leaves the flag false.
  for (int i = 0; i < got; ++i)
    facts.in_osprey_group = facts.in_osprey_group || groups[i] == wanted;
}

bool on_usb(dev::Backend& devices, dev::DevInst disk) {
  const std::vector<std::string> ids = devices.hardware_ids(devices.parent(disk));
  // A disk counts as USB when the first hardware ID of its parent begins with "USB\"; a parent
  // with no IDs counts as not USB.
  return !ids.empty() && ids.front().rfind("USB\\", 0) == 0;
}

std::vector<DiskAccessFact> usb_disks() {
  const std::shared_ptr<dev::Backend> devices = dev::current();
  std::vector<DiskAccessFact> disks;
  for (const dev::InterfaceEntry& entry :
       devices->interface_list(dev::InterfaceClass::kDisk, dev::kMaxListEntries)) {
    if (!on_usb(*devices, entry.devinst))
      continue;
    // Cleared so that a failed open which sets no errno is recorded as EIO rather than as a
    // leftover value.
    errno = 0;
    const dev::Handle handle = devices->open(entry.path);
    if (handle == dev::kInvalidHandle) {
      disks.push_back({entry.path, errno != 0 ? errno : EIO});
      continue;
    }
    // The handle only proves access; it is closed at once and the disk is recorded with error 0.
    devices->close(handle);
    disks.push_back({entry.path, 0});
  }
  return disks;
}

std::vector<RegistrationFact> registrations() {
  const std::string server_key = "Software\\Classes\\CLSID\\" +
                                 platform::com::guid_to_string(CLSID_Osprey) + "\\InprocServer32";
  reg::Registry& registry = reg::current();
  std::vector<RegistrationFact> facts;
  // Each root is looked up in turn, so the facts hold the local machine entry first and the
  // current user entry second.
  for (reg::Root root : {reg::Root::kLocalMachine, reg::Root::kCurrentUser}) {
    // A root whose store cannot be read keeps its problem and skips the lookup; library stays
    // nullopt then, and also when the key or its default value is missing.
    RegistrationFact fact{std::string(reg::root_name(root)), registry.store_path(root),
                          registry_read_problem(root), std::nullopt};
    reg::Key key;
    if (!fact.problem && registry.open_key(reg::predefined_key(root), server_key, reg::KEY_READ,
                                           &key) == reg::ERROR_SUCCESS) {
      reg::Value value;
      if (registry.query_value(key, "", &value) == reg::ERROR_SUCCESS)
        fact.library = value.as_string();
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

// Empty when a listening socket could be bound there; it is closed at once.
std::string listen_error(const StationArguments& station) {
  const bool v6 = station.listen_address.find(':') != std::string::npos;
  const int socket_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0)
    return std::strerror(errno);
  const int on = 1;
  // SO_REUSEADDR keeps a port held only by connections in TIME_WAIT from counting as taken.
  setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int result;
  if (v6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(station.listen_port);
    inet_pton(AF_INET6, station.listen_address.c_str(), &address.sin6_addr);
    result = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(station.listen_port);
    inet_pton(AF_INET, station.listen_address.c_str(), &address.sin_addr);
    result = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // errno is read before close so close cannot replace the bind error.
  const std::string error = result == 0 ? std::string() : std::strerror(errno);
  close(socket_fd);
  return error;
}

}  // namespace

DoctorFacts gather_doctor_facts(const StationArguments& station, const std::string& simulation) {
  DoctorFacts facts;
  facts.simulated = !simulation.empty();
  // "1" is shown as the default simulation; any other non-empty value is shown as given.
  facts.simulation = simulation == "1" ? "(the default one)" : simulation;
  facts.sg_module = exists("/sys/module/sg");
  facts.udev_rule = rule_installed();
  group_facts(facts);
  facts.disks = usb_disks();
  facts.registrations = registrations();
  facts.reports = station.reports;
  facts.reports_exist = exists(station.reports);
  if (facts.reports_exist)
    facts.reports_fault = platform::files::private_folder_fault(station.reports);
  facts.listen = station.listen_address.find(':') != std::string::npos
                     ? "[" + station.listen_address + "]:" + std::to_string(station.listen_port)
                     : station.listen_address + ":" + std::to_string(station.listen_port);
  facts.listen_error = listen_error(station);
  return facts;
}

}  // namespace osprey::tool
