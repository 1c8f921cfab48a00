/*
 * Fills a caller's disk table from the backend's disk, USB device and volume interface lists, all
 * read once at the start of a run. Each disk interface whose path has the USB storage or SCSI
 * prefix takes the next free record. CD-ROM volumes then either add their drive letter to the
 * record they belong to or take a record of their own. Each new record is opened and probed with
 * INQUIRY and TEST UNIT READY, and its capacity is read when the unit reports ready. The run
 * returns 1 once any probed device has answered INQUIRY, and 0 otherwise.
 */
#include "component/discovery/symbolic_name_scan.h"

#include <cstring>
#include <string>
#include <vector>

#include "component/discovery/discovery_texts.h"
#include "component/discovery/disk_names.h"
#include "component/discovery/drive_letters.h"
#include "component/discovery/opened_device.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace devices = platform::devices;
namespace trace = platform::trace;

// The vendor read that only the maker's controllers answer.
constexpr uint8_t kOwnProbeMode = 0x81;
constexpr uint8_t kOwnProbeC11 = 1;
// The vendor read asks for 1024 bytes into a 4096-byte buffer.
constexpr uint16_t kOwnProbeLength = 1024;
constexpr std::size_t kOwnProbeBuffer = 4096;

// Compares the mark's bytes, without its terminator, at a fixed offset into the INQUIRY data.
bool carries_own_mark(const DiskRecord& record) {
  return std::memcmp(record.inquiry + texts::kOwnDeviceMarkOffset, texts::kOwnDeviceMark,
                     std::strlen(texts::kOwnDeviceMark)) == 0;
}

// A name the record's field cannot hold would open something else.
bool fits_record(const std::string& name) {
  // Strictly less, so the terminating zero that copy_name also writes still fits.
  return name.size() < sizeof(DiskRecord::interfaceName);
}

void copy_name(DiskRecord& record, const std::string& name) {
  // Copies size + 1 bytes, terminator included, so the caller must check fits_record first.
  std::memcpy(record.interfaceName, name.c_str(), name.size() + 1);
}

class Scan {
 public:
  Scan(commands::CSTDCMDControl& std_cmd, commands::CVCommCMDControl& vcomm_cmd,
       bool product_filter_off, DiskRecord* records)
      : backend_(devices::current()),
        std_cmd_(std_cmd),
        vcomm_cmd_(vcomm_cmd),
        product_filter_off_(product_filter_off),
        records_(records) {}

  // All three lists are read before any record is taken. Disks go before volumes so a CD-ROM can
  // find the disk record it folds into.
  int32_t run() {
    lists_.disks =
        backend_->interface_list(devices::InterfaceClass::kDisk, devices::kMaxListEntries);
    lists_.usb_devices =
        backend_->interface_list(devices::InterfaceClass::kUsbDevice, devices::kMaxListEntries);
    lists_.volumes =
        backend_->interface_list(devices::InterfaceClass::kVolume, devices::kMaxListEntries);
    for (const devices::InterfaceEntry& disk : lists_.disks)
      take_disk(disk);
    for (const devices::InterfaceEntry& volume : lists_.volumes) {
      // Volume paths too long for the name field are skipped.
      if (volume.path.starts_with(texts::kCdromVolumePrefix) && fits_record(volume.path))
        take_cdrom(volume.path);
    }
    return answered_ > 0 ? 1 : 0;
  }

 private:
  // used_ never passes the backend's kMaxDiskRecords, since each slot is claimed only after this
  // check.
  bool table_full() const { return used_ >= static_cast<int>(devices::kMaxDiskRecords); }

  void take_disk(const devices::InterfaceEntry& disk) {
    trace::debug(texts::kSymbolicName);
    trace::debug(disk.path);
    if (!disk.path.starts_with(texts::kUsbStorPrefix) && !disk.path.starts_with(texts::kScsiPrefix))
      return;
    // Checked before the slot is claimed, so a path that is skipped takes no record.
    if (table_full() || !fits_record(disk.path))
      return;
    DiskRecord& record = records_[used_++];
    copy_name(record, disk.path);
    record.devInst = disk.devinst;
    // An empty identifier lets this record through the port matcher's first pass without a vid/pid
    // check.
    record.hardwareId[0] = '\0';
    parse_usb_device_information(*backend_, lists_, record);
    // Capacity is read only when TEST UNIT READY was sent and returned status 0.
    probe(record, [&](devices::Handle handle, uint8_t status, bool sent) {
      if (sent && status == 0)
        read_capacity(record, handle);
    });
  }

  void take_cdrom(const std::string& name) {
    // Worked out apart from the table: a CD-ROM that folds into its disk
    // leaves no half-filled record behind.
    DiskRecord cdrom{};
    copy_name(cdrom, name);
    letters_of_cdrom(*backend_, cdrom);
    // The CD-ROM folds into the first taken record that same_disk_device pairs with its name,
    // whether disk or earlier kept CD-ROM, and a folded CD-ROM is never probed.
    for (int i = 0; i < used_; ++i) {
      if (!same_disk_device(field_view(records_[i].interfaceName), name))
        continue;
      // Only the CD-ROM's first letter is appended, and only when it has at least one volume.
      if (cdrom.volumeCount > 0 && append_letter(records_[i], cdrom.driveLetters[0]) &&
          records_[i].volumeCount > 1)
        trace::debug(texts::kCdromFoldedMore);
      // Returns whether or not a letter was added, so a paired CD-ROM never takes a record of its
      // own.
      return;
    }
    if (table_full())
      return;
    DiskRecord& record = records_[used_++];
    copy_name(record, name);
    record.hardwareId[0] = '\0';
    record.volumeCount = cdrom.volumeCount;
    std::memcpy(record.driveLetters, cdrom.driveLetters, sizeof record.driveLetters);
    // Unlike a disk, an unsent TEST UNIT READY zeroes the capacity. A record that is not own after
    // INQUIRY becomes own when it answers the vendor read.
    probe(record, [&](devices::Handle handle, uint8_t status, bool sent) {
      if (!sent)
        std::memset(record.capacity, 0, sizeof record.capacity);
      else if (status == 0)
        read_capacity(record, handle);
      if (record.ownDevice == 0 && answers_vendor_read(handle))
        record.ownDevice = 1;
    });
  }

  // Opens the record's name and sends INQUIRY; on an answer sends TEST UNIT
  // READY, hands its outcome to `after_ready`, and settles the own device
  // flag before that.
  template <typename AfterReady>
  void probe(DiskRecord& record, AfterReady after_ready) {
    // The device lives only for this call, so after_ready must use the handle within it.
    OpenedDevice device(*backend_, std::string(field_view(record.interfaceName)));
    // Without an INQUIRY answer, present and ownDevice stay as they were and TEST UNIT READY is
    // not sent.
    if (!std_cmd_.SendInquiry(device.get(), 0, 0, record.inquiry))
      return;
    // Counts answers rather than records, and the run's result depends only on this being
    // non-zero.
    ++answered_;
    record.ownDevice = 0;
    record.present = 1;
    if (product_filter_off_ || carries_own_mark(record))
      record.ownDevice = 1;
    uint8_t status = 0;
    const bool sent = std_cmd_.SendTestUnitReady(device.get(), 0, 0, 0, &status) != 0;
    after_ready(device.get(), status, sent);
  }

  void read_capacity(DiskRecord& record, devices::Handle handle) {
    // ready is set even when the capacity read fails, and the capacity then reads as zeros.
    if (!std_cmd_.SendReadCapacity(handle, 0, 0, 0, record.capacity))
      std::memset(record.capacity, 0, sizeof record.capacity);
    record.ready = 1;
  }

  bool answers_vendor_read(devices::Handle handle) {
    std::vector<uint8_t> buffer(kOwnProbeBuffer);
    // Any non-zero return counts as an answer, and the buffer's contents are never examined.
    return vcomm_cmd_.USDAccessRead(handle, kOwnProbeMode, kOwnProbeC11, 0, 0, 0, kOwnProbeLength,
                                    buffer.data(), 0, 0) != 0;
  }

  std::shared_ptr<devices::Backend> backend_;
  commands::CSTDCMDControl& std_cmd_;
  commands::CVCommCMDControl& vcomm_cmd_;
  const bool product_filter_off_;
  DiskRecord* records_;
  DeviceLists lists_;
  int used_ = 0;
  int answered_ = 0;
};

}  // namespace

int32_t ScanDiskPathBySymbolicName(commands::CSTDCMDControl& std_cmd,
                                   commands::CVCommCMDControl& vcomm_cmd, bool product_filter_off,
                                   DiskRecord* records) {
  // A null table returns 0 before the topology is held.
  if (records == nullptr)
    return 0;
  const auto backend = platform::devices::current();
  const platform::devices::TopologyHold hold(*backend);
  return Scan(std_cmd, vcomm_cmd, product_filter_off, records).run();
}

}  // namespace osprey::discovery
