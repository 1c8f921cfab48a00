/*
 * Turns the simulated machine into umockdev record blocks that describe a sysfs tree.
 * sysfs_description walks the machine's devices in order. For each it emits a PCI controller
 * record the first time a root hub's slot is seen, the USB device record with its interface
 * records and hub port folders, and, when the device has both a SCSI spec and a SCSI model, host,
 * target, LUN, sg and disk records. Record builds one block through chained calls. Node paths and
 * minors come from bus, devnum, names and the SCSI spec, and the disk size is read from the SCSI
 * model.
 */
#include "tools/simrun/sysfs_description.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/simrun/scsi_capacity.h"

namespace simrun {
namespace {

// Linux's major numbers for usb_device nodes, sg nodes and sd disks.
constexpr int kUsbDeviceMajor = 189;
constexpr int kScsiGenericMajor = 21;
constexpr int kScsiDiskMajor = 8;

// Only the low byte is printed: 0x1FF gives "ff".
std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}

// Cuts or space-pads to width, as SCSI INQUIRY strings are fixed-width: "ab" at width 4 gives "ab
// ".
std::string padded(const std::string& text, size_t width) {
  std::string result = text.substr(0, width);
  result.resize(width, ' ');
  return result;
}

// A record block; text attributes end in "\n" as sysfs writes them.
class Record {
 public:
  // Each call appends one line in umockdev's record format and returns the record, so calls chain;
  // text() returns the block so far.
  explicit Record(const std::string& path) { out_ << "P: " << path << "\n"; }
  Record& node(const std::string& name) {
    out_ << "N: " << name << "\n";
    return *this;
  }
  Record& property(const std::string& key, const std::string& value) {
    out_ << "E: " << key << "=" << value << "\n";
    return *this;
  }
  Record& attribute(const std::string& key, const std::string& value) {
    // The value is followed by the two characters backslash and n, which the record format reads
    // as the file's final newline, and then by the real line break.
    out_ << "A: " << key << "=" << value << "\\n\n";
    return *this;
  }
  Record& binary(const std::string& key, const std::vector<uint8_t>& bytes) {
    // Each byte is written as two lowercase hex digits, with no separator.
    out_ << "H: " << key << "=";
    for (uint8_t byte : bytes) {
      out_ << hex2(byte);
    }
    out_ << "\n";
    return *this;
  }
  Record& link(const std::string& key, const std::string& target) {
    out_ << "L: " << key << "=" << target << "\n";
    return *this;
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The major part is printed two wide and the minor as two digits: 0x0200 gives " 2.00", and 0x0310
// gives " 3.10".
std::string version_text(uint16_t bcd) {
  char text[8];
  std::snprintf(text, sizeof text, "%2x.%02x", bcd >> 8, bcd & 0xFF);
  return text;
}

std::string interface_count(size_t count) {
  char text[8];
  // Printed two wide: 1 interface gives " 1".
  std::snprintf(text, sizeof text, "%2zu", count);
  return text;
}

// A hub's ports lie below its interface: "2-0:1.0/usb2-port1" on a root
// hub, "2-1:1.0/2-1-port2" on an external hub.
std::string hub_interface(const std::string& hub) {
  return hub.starts_with("usb") ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
}

// For hub "usb2" and port 1 this gives "2-0:1.0/usb2-port1".
std::string port_folder(const std::string& hub, int port) {
  return hub_interface(hub) + "/" + hub + "-port" + std::to_string(port);
}

// The root hub of the other USB generation on the same host controller.
const sim::MachineDevice* companion(const sim::Machine& machine, const sim::MachineDevice& root) {
  // Picks the first other root hub on the same PCI slot whose bcd_usb lies on the other side of
  // 0x0300; returns nullptr when there is none.
  for (const auto& other : machine.devices()) {
    if (other.root_hub && other.pci_slot == root.pci_slot &&
        (other.spec.bcd_usb >= 0x0300) != (root.spec.bcd_usb >= 0x0300))
      return &other;
  }
  return nullptr;
}

// Port folders in the hub's interface, as the kernel shows them; a root
// hub's ports are linked to the same ports of their companion root hub as
// "peer".
void add_ports(const sim::Machine& machine, const sim::MachineDevice& hub, Record& interface) {
  const sim::MachineDevice* peer = hub.root_hub ? companion(machine, hub) : nullptr;
  // Ports are numbered from 1 to spec.ports, and each is shown as hotplug.
  for (int port = 1; port <= hub.spec.ports; ++port) {
    const std::string folder = hub.name + "-port" + std::to_string(port);
    interface.attribute(folder + "/connect_type", "hotplug");
    // Only root hubs have a peer. The link is written only when the companion has a port of the
    // same number, and its path climbs from this port folder to the companion's.
    if (peer && port <= peer->spec.ports)
      interface.link(folder + "/peer",
                     "../../../" + peer->name + "/" + port_folder(peer->name, port));
  }
}

void add_usb_device(const sim::Machine& machine, const sim::MachineDevice& device,
                    std::vector<std::string>& out) {
  const sim::UsbDeviceSpec& spec = device.spec;
  // descriptors() is taken once; its byte 6, bDeviceProtocol in a device descriptor, feeds the
  // attribute below, and a shorter array gives 0.
  const std::vector<uint8_t> descriptors = device.descriptors();

  char bus[8], devnum[8], product[32];
  std::snprintf(bus, sizeof bus, "%03d", device.bus);
  std::snprintf(devnum, sizeof devnum, "%03d", device.devnum);
  std::snprintf(product, sizeof product, "%x/%x/%x", spec.vendor_id, spec.product_id,
                spec.bcd_device);
  // Follows the kernel's usbdev numbering: bus 2, devnum 3 gives minor 128 + 2 = 130.
  int minor = (device.bus - 1) * 128 + device.devnum - 1;
  std::string dev = std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor);

  Record record(device.sysfs_path);
  // The node name is relative to /dev: bus 1, devnum 4 gives bus/usb/001/004. bMaxPacketSize0 is 9
  // for SuperSpeed and 64 otherwise, and root hubs show "unknown" for removable.
  record.node(std::string("bus/usb/") + bus + "/" + devnum)
      .property("DEVNAME", device.node())
      .property("DEVTYPE", "usb_device")
      .property("DRIVER", "usb")
      .property("SUBSYSTEM", "usb")
      .property("MAJOR", std::to_string(kUsbDeviceMajor))
      .property("MINOR", std::to_string(minor))
      .property("BUSNUM", bus)
      .property("DEVNUM", devnum)
      .property("PRODUCT", product)
      .property("TYPE", std::to_string(spec.device_class) + "/0/0")
      .attribute("dev", dev)
      .attribute("busnum", std::to_string(device.bus))
      .attribute("devnum", std::to_string(device.devnum))
      .attribute("devpath", devpath_of(device))
      .attribute("speed", sim::speed_sysfs(spec.speed))
      .attribute("version", version_text(spec.bcd_usb))
      .attribute("maxchild", std::to_string(spec.ports))
      .attribute("idVendor", hex4(spec.vendor_id))
      .attribute("idProduct", hex4(spec.product_id))
      .attribute("bcdDevice", hex4(spec.bcd_device))
      .attribute("bDeviceClass", hex2(spec.device_class))
      .attribute("bDeviceSubClass", "00")
      .attribute("bDeviceProtocol", hex2(descriptors.size() > 6 ? descriptors[6] : 0))
      .attribute("bMaxPacketSize0", std::to_string(spec.speed == sim::UsbSpeed::kSuper ? 9 : 64))
      .attribute("bNumConfigurations", "1")
      .attribute("bConfigurationValue", "1")
      .attribute("bNumInterfaces", interface_count(spec.interfaces.size()))
      .attribute("bmAttributes", "80")
      .attribute("authorized", "1")
      .attribute("configuration", "")
      .attribute("rx_lanes", "1")
      .attribute("tx_lanes", "1")
      .attribute("quirks", "0x0")
      .attribute("ltm_capable", "no")
      .attribute("removable", device.root_hub ? "unknown" : "removable")
      .binary("descriptors", descriptors)
      .link("driver", "../../../../../bus/usb/drivers/usb");
  // Text attributes are written only when set, so an empty string leaves the file absent.
  if (!spec.manufacturer.empty()) {
    record.attribute("manufacturer", spec.manufacturer);
  }
  if (!spec.product.empty()) {
    record.attribute("product", spec.product);
  }
  if (!spec.serial.empty()) {
    record.attribute("serial", spec.serial);
  }
  // A device that is not a root hub links back to its port folder: a device on parent "usb2", port
  // 1 links to "../2-0:1.0/usb2-port1".
  if (!device.root_hub) {
    record.link("port", "../" + port_folder(device.parent_name, device.port));
  }
  out.push_back(record.text());

  for (size_t number = 0; number < spec.interfaces.size(); ++number) {
    const sim::UsbInterfaceSpec& interface = spec.interfaces[number];
    // Root hub interfaces are named "<bus>-0:1.<n>" and others "<name>:1.<n>"; bus 2 gives
    // "2-0:1.0".
    std::string name = (device.root_hub ? std::to_string(device.bus) + "-0" : device.name) + ":1." +
                       std::to_string(number);
    Record entry(device.sysfs_path + "/" + name);
    entry.property("DEVTYPE", "usb_interface")
        .property("SUBSYSTEM", "usb")
        .property("PRODUCT", product)
        .property("INTERFACE", std::to_string(interface.interface_class) + "/" +
                                   std::to_string(interface.interface_subclass) + "/" +
                                   std::to_string(interface.interface_protocol))
        .attribute("bInterfaceNumber", hex2(static_cast<unsigned>(number)))
        .attribute("bAlternateSetting", " 0")
        .attribute("bInterfaceClass", hex2(interface.interface_class))
        .attribute("bInterfaceSubClass", hex2(interface.interface_subclass))
        .attribute("bInterfaceProtocol", hex2(interface.interface_protocol))
        .attribute("bNumEndpoints", "00");
    // The interface's driver property and link appear only when the driver is named.
    if (!interface.driver.empty()) {
      entry.property("DRIVER", interface.driver)
          .link("driver", "../../../../../../bus/usb/drivers/" + interface.driver);
    }
    // Hub ports are listed under the first interface only.
    if (number == 0 && spec.ports > 0) {
      add_ports(machine, device, entry);
    }
    out.push_back(entry.text());
  }
}

int disk_minor(const std::string& block_node) {
  // sda is 8:0, sdb 8:16, ...
  if (block_node.size() == 3 && block_node.compare(0, 2, "sd") == 0) {
    // Any other name, such as "sdaa", gives 0.
    return (block_node[2] - 'a') * 16;
  }
  return 0;
}

void add_scsi(const sim::MachineDevice& device, std::vector<std::string>& out) {
  // Callers must have checked spec.scsi, which is dereferenced here.
  const sim::ScsiSpec& scsi = *device.spec.scsi;
  std::string host = "host" + std::to_string(scsi.host);
  std::string address = std::to_string(scsi.host) + ":0:0:0";
  // Host 4 gives ".../<name>:1.0/host4/target4:0:0/4:0:0:0"; channel, target and LUN are always 0.
  std::string host_path = device.sysfs_path + "/" + device.name + ":1.0/" + host;
  std::string target_path = host_path + "/target" + std::to_string(scsi.host) + ":0:0";
  std::string lun_path = target_path + "/" + address;

  out.push_back(
      Record(host_path).property("DEVTYPE", "scsi_host").property("SUBSYSTEM", "scsi").text());
  out.push_back(
      Record(target_path).property("DEVTYPE", "scsi_target").property("SUBSYSTEM", "scsi").text());
  out.push_back(Record(lun_path)
                    .property("DEVTYPE", "scsi_device")
                    .property("SUBSYSTEM", "scsi")
                    .property("DRIVER", "sd")
                    .attribute("vendor", padded(scsi.vendor, 8))
                    .attribute("model", padded(scsi.product, 16))
                    .attribute("rev", padded(scsi.revision, 4))
                    .attribute("type", "0")
                    .attribute("scsi_level", "7")
                    .link("driver", "../../../../../../../../../../../bus/scsi/drivers/sd")
                    .text());

  std::string generic = scsi.generic_node;
  // The minor is the number after the two-letter prefix: "sg3" gives 3.
  int generic_minor = std::atoi(generic.c_str() + 2);
  out.push_back(
      Record(lun_path + "/scsi_generic/" + generic)
          // A node with content is a plain file, not a terminal.
          .node(generic + "=00")
          .property("DEVNAME", "/dev/" + generic)
          .property("SUBSYSTEM", "scsi_generic")
          .property("MAJOR", std::to_string(kScsiGenericMajor))
          .property("MINOR", std::to_string(generic_minor))
          .attribute("dev", std::to_string(kScsiGenericMajor) + ":" + std::to_string(generic_minor))
          .text());

  // size is counted in 512-byte sectors: 134217728 bytes gives 262144.
  uint64_t sectors = 0;
  if (device.models.scsi) {
    sectors = capacity_bytes(*device.models.scsi) / 512;
  }
  int minor = disk_minor(scsi.block_node);
  out.push_back(Record(lun_path + "/block/" + scsi.block_node)
                    .node(scsi.block_node)
                    .property("DEVNAME", "/dev/" + scsi.block_node)
                    .property("DEVTYPE", "disk")
                    .property("SUBSYSTEM", "block")
                    .property("MAJOR", std::to_string(kScsiDiskMajor))
                    .property("MINOR", std::to_string(minor))
                    .property("ID_BUS", "usb")
                    .property("ID_SERIAL_SHORT", device.spec.serial)
                    .attribute("dev", std::to_string(kScsiDiskMajor) + ":" + std::to_string(minor))
                    .attribute("size", std::to_string(sectors))
                    .attribute("removable", "1")
                    .attribute("ro", "0")
                    .text());
}

}  // namespace

// Returns the part of the name after the first '-': "2-1.2" gives "1.2", and a name without '-' is
// returned whole.
std::string devpath_of(const sim::MachineDevice& device) {
  if (device.root_hub) {
    return "0";
  }
  return device.name.substr(device.name.find('-') + 1);
}

// Prefixes both node names with /dev/: "sg0" gives "/dev/sg0".
ScsiNodes scsi_nodes_of(const sim::ScsiSpec& scsi) {
  return {"/dev/" + scsi.generic_node, "/dev/" + scsi.block_node};
}

std::vector<std::string> sysfs_description(const sim::Machine& machine) {
  std::vector<std::string> out;
  std::vector<std::string> controllers;
  for (const auto& device : machine.devices()) {
    // Root hubs of two USB generations can share a PCI slot; controllers keeps one controller
    // record per slot, written before the first hub on that slot.
    if (device.root_hub &&
        std::find(controllers.begin(), controllers.end(), device.pci_slot) == controllers.end()) {
      controllers.push_back(device.pci_slot);
      out.push_back(Record("/devices/pci0000:00/" + device.pci_slot)
                        .property("DRIVER", "xhci_hcd")
                        .property("SUBSYSTEM", "pci")
                        .attribute("class", "0x0c0330")
                        .link("driver", "../../../bus/pci/drivers/xhci_hcd")
                        .text());
    }
    add_usb_device(machine, device, out);
    // SCSI records need both the spec and a model, since the model supplies the capacity.
    if (device.spec.scsi && device.models.scsi) {
      add_scsi(device, out);
    }
  }
  return out;
}

}  // namespace simrun
