// Talks to device nodes the way drivers' users do (read, usbdevfs and sg
// ioctls) and prints what came back, for the harness tests.
//   node_probe descriptors NODE
//   node_probe control NODE REQUESTTYPE REQUEST VALUE INDEX LENGTH [HEXDATA]
//   node_probe connectinfo NODE
//   node_probe sg NODE none|in|out CDBHEX LENGTH [HEXDATA]
//   node_probe sg-queries NODE

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns each pair of hex digits into a byte. A trailing odd digit is dropped, so "2a0" gives just
// 0x2a.
std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Two lowercase hex digits per byte; byte[4] holds two digits and the terminating NUL.
std::string to_hex(const uint8_t* data, size_t length) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    text += byte;
  }
  return text;
}

// Opens read-write. On failure it prints errno and exits with 2, so the caller sees a line of
// output instead of a later error.
int open_node(const char* path) {
  int fd = open(path, O_RDWR);
  if (fd < 0) {
    std::printf("open failed errno=%d\n", errno);
    std::exit(2);
  }
  return fd;
}

// Like libusb-0.1: the device descriptor, then 8 bytes of the
// configuration, then its rest; a second open file starts from the top.
int descriptors(const char* path) {
  int first = open_node(path);
  uint8_t buffer[512];
  ssize_t device = read(first, buffer, 18);
  ssize_t head = read(first, buffer + 18, 8);
  // The total is only read when all 8 head bytes arrived; otherwise rest asks for 0 bytes.
  size_t total = head == 8 ? static_cast<size_t>(buffer[20] | buffer[21] << 8) : 0;
  ssize_t rest = read(first, buffer + 26, total > 8 ? total - 8 : 0);
  // The end read is placed after however many bytes rest delivered, so the hex dump covers only
  // bytes actually read.
  ssize_t end = read(first, buffer + 26 + (rest > 0 ? rest : 0), 16);
  // A second open of the same node, read from its own start, shows whether each open file keeps
  // its own position.
  int second = open_node(path);
  uint8_t again[18];
  ssize_t second_count = read(second, again, sizeof again);
  std::printf("device=%zd head=%zd rest=%zd end=%zd bytes=%s second=%s\n", device, head, rest, end,
              to_hex(buffer, 26 + (rest > 0 ? rest : 0)).c_str(),
              to_hex(again, second_count > 0 ? second_count : 0).c_str());
  close(second);
  close(first);
  return 0;
}

int control(char** argv, int argc) {
  int fd = open_node(argv[2]);
  // LENGTH (argv[7]) sizes the data stage, and optional HEXDATA fills it from the front; strtoul
  // with base 0 accepts decimal or 0x values.
  std::vector<uint8_t> data(std::strtoul(argv[7], nullptr, 0));
  if (argc > 8) {
    std::vector<uint8_t> given = from_hex(argv[8]);
    std::copy(given.begin(), given.end(), data.begin());
  }
  usbdevfs_ctrltransfer transfer{};
  transfer.bRequestType = static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0));
  transfer.bRequest = static_cast<uint8_t>(std::strtoul(argv[4], nullptr, 0));
  transfer.wValue = static_cast<uint16_t>(std::strtoul(argv[5], nullptr, 0));
  transfer.wIndex = static_cast<uint16_t>(std::strtoul(argv[6], nullptr, 0));
  transfer.wLength = static_cast<uint16_t>(data.size());
  transfer.timeout = 1000;
  // A zero-length transfer passes a null data pointer.
  transfer.data = data.empty() ? nullptr : data.data();
  int result = ioctl(fd, USBDEVFS_CONTROL, &transfer);
  // errno is taken right after the ioctl, before printf can change it.
  int error = result < 0 ? errno : 0;
  std::printf("result=%d errno=%d data=%s pointer=%s\n", result, error,
              to_hex(data.data(), result > 0 ? result : 0).c_str(),
              transfer.data == (data.empty() ? nullptr : data.data()) ? "kept" : "moved");
  close(fd);
  return 0;
}

int connectinfo(const char* path) {
  int fd = open_node(path);
  usbdevfs_connectinfo info{};
  int result = ioctl(fd, USBDEVFS_CONNECTINFO, &info);
  // devnum and slow are printed even if the ioctl fails; info was zeroed, so they then read 0.
  std::printf("result=%d devnum=%u slow=%u\n", result, info.devnum, info.slow);
  close(fd);
  return 0;
}

int sg(char** argv, int argc) {
  int fd = open_node(argv[2]);
  std::string direction = argv[3];
  std::vector<uint8_t> cdb = from_hex(argv[4]);
  std::vector<uint8_t> data(std::strtoul(argv[5], nullptr, 0));
  if (argc > 6) {
    std::vector<uint8_t> given = from_hex(argv[6]);
    std::copy(given.begin(), given.end(), data.begin());
  }
  uint8_t sense[32] = {};
  sg_io_hdr header{};
  header.interface_id = 'S';
  // Any direction word other than "in" or "out" means no data transfer.
  header.dxfer_direction = direction == "in"    ? SG_DXFER_FROM_DEV
                           : direction == "out" ? SG_DXFER_TO_DEV
                                                : SG_DXFER_NONE;
  header.cmd_len = static_cast<unsigned char>(cdb.size());
  header.cmdp = cdb.data();
  header.dxfer_len = static_cast<unsigned>(data.size());
  header.dxferp = data.empty() ? nullptr : data.data();
  header.mx_sb_len = sizeof sense;
  header.sbp = sense;
  header.timeout = 5000;
  int result = ioctl(fd, SG_IO, &header);
  // Checks that the command, sense and data pointers in the header are the ones passed in.
  bool kept = header.cmdp == cdb.data() && header.sbp == sense &&
              header.dxferp == (data.empty() ? nullptr : data.data());
  std::printf("result=%d status=%u host=%u driver=%u sense=%s resid=%d data=%s pointers=%s\n",
              result, header.status, header.host_status, header.driver_status,
              to_hex(sense, header.sb_len_wr).c_str(), header.resid,
              to_hex(data.data(), data.size() - header.resid).c_str(), kept ? "kept" : "moved");
  close(fd);
  return 0;
}

int sg_queries(const char* path) {
  int fd = open_node(path);
  int version = 0;
  // Preset to -1 so a query that fills nothing shows up as -1 in the output.
  int bus = -1;
  int idlun[2] = {-1, -1};
  int version_result = ioctl(fd, SG_GET_VERSION_NUM, &version);
  int bus_result = ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &bus);
  int idlun_result = ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun);
  std::printf("version=%d/%d bus=%d/%d idlun=%d/%x\n", version_result, version, bus_result, bus,
              idlun_result, idlun[0]);
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every command needs at least NODE (argc > 2). control also needs everything through LENGTH
  // (argc >= 8), and sg everything through LENGTH (argc >= 6).
  std::string command = argc > 2 ? argv[1] : "";
  if (command == "descriptors") {
    return descriptors(argv[2]);
  }
  if (command == "control" && argc >= 8) {
    return control(argv, argc);
  }
  if (command == "connectinfo") {
    return connectinfo(argv[2]);
  }
  if (command == "sg" && argc >= 6) {
    return sg(argv, argc);
  }
  if (command == "sg-queries") {
    return sg_queries(argv[2]);
  }
  std::fprintf(stderr, "node_probe: bad arguments\n");
  // Anything unrecognised or short of arguments ends with status 1.
  return 1;
}
