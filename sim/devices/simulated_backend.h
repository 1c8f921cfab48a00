#pragma once
// Disks, volumes and the device tree of a simulated machine, given as facts
// (sim/machine builds them from a scenario; tests may build their own).
// Opening a disk or volume opens its generic node through platform/scsi, so
// the SCSI targets attached there answer the pass-through requests.
//
// A mounted volume cannot be locked and vetoes its device's removal, as on
// Linux; dismounting clears its mount points.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/topology_backend.h"

namespace platform::devices {

class SimulatedBackend final : public TopologyBackend {
 public:
  explicit SimulatedBackend(MachineFacts facts, uint32_t os_major_version = 10);

  // Called with the place of a USB device after it was removed, so the
  // machine can take its devices away.
  void on_removed(std::function<void(const std::string& place)> handler);

  // How often a disk's partition table was reread, by its place.
  int rereads(const std::string& disk_place);

  // Changes the machine between two calls (unplug, another device, a lost
  // medium); the next scan or hub opening sees it.
  void change(const std::function<void(MachineFacts&)>& edit);
  // Decides the faults of hub requests (see TopologyBackend::hub_fault).
  using HubFaults =
      std::function<int(const std::string& hub, uint32_t code, uint32_t port, uint32_t& returned)>;
  void set_hub_faults(HubFaults faults);

  uint32_t os_major_version() override { return os_major_version_; }

  // A descriptor request a hub was sent for one of its ports, and how it
  // ended, so a test can see requests that should not have been sent.
  struct DescriptorRequest {
    std::string hub;  // its sysfs name
    uint32_t port = 0;
    uint8_t type = 0;
    uint8_t index = 0;
    uint16_t language = 0;
    uint16_t length = 0;
    int error = 0;  // 0: answered; EPIPE: stalled
  };
  // Every descriptor request since the backend was made, answered or not.
  std::vector<DescriptorRequest> descriptor_requests();

 protected:
  MachineFacts gather() override;
  std::unique_ptr<VolumeLock> acquire_lock(const DiskFacts& disk, const VolumeFacts& volume,
                                           int& error) override;
  int dismount(const DiskFacts& disk, const VolumeFacts& volume) override;
  int reread_partitions(const DiskFacts& disk) override;
  int remove(const UsbDeviceFacts& device) override;
  int hub_fault(const std::string& hub, uint32_t code, uint32_t port, uint32_t& returned) override;
  void hub_requested(const std::string& hub, uint32_t code, const std::vector<uint8_t>& input,
                     int error) override;

 private:
  using VolumeKey = std::pair<std::string, uint32_t>;  // disk place, partition

  std::mutex mutex_;
  MachineFacts facts_;
  uint32_t os_major_version_;
  std::function<void(const std::string&)> removed_;
  std::map<std::string, int> rereads_;
  HubFaults hub_faults_;
  std::vector<DescriptorRequest> descriptor_requests_;
  // Shared with the locks, which may outlive this backend's own members.
  std::shared_ptr<std::set<VolumeKey>> locked_ = std::make_shared<std::set<VolumeKey>>();
};

}  // namespace platform::devices
