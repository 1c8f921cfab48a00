// Answers SG_IO and the small SCSI generic queries on /dev/sgN and /dev/sdX
// from a SCSI target model.

#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "tools/simrun/ioctl_data.h"
#include "tools/simrun/node_handlers.h"
#include "tools/simrun/scsi_capacity.h"

namespace simrun {
namespace {

constexpr int kSgVersion = 30536;  // what sg3_utils expects of a 3.5.36 driver
// Host-status values and the driver-sense flag, as the Linux sg driver puts them into sg_io_hdr.
constexpr uint16_t kHostTimedOut = 0x03;
constexpr uint16_t kHostAborted = 0x05;
constexpr uint16_t kHostError = 0x07;
constexpr uint16_t kDriverSense = 0x08;
constexpr uint32_t kSectorSize = 512;

// Bidirectional transfers run as reads from the device; SG_DXFER_NONE and unknown values carry no
// data.
sim::ScsiDirection direction_of(int dxfer_direction) {
  switch (dxfer_direction) {
    case SG_DXFER_TO_DEV:
      return sim::ScsiDirection::kToDevice;
    case SG_DXFER_FROM_DEV:
    case SG_DXFER_TO_FROM_DEV:
      return sim::ScsiDirection::kFromDevice;
    default:
      return sim::ScsiDirection::kNone;
  }
}

// The return after the switch covers values outside the enumerators.
uint16_t host_status_of(sim::ScsiHostResult result) {
  switch (result) {
    case sim::ScsiHostResult::kOk:
      return 0;
    case sim::ScsiHostResult::kTimedOut:
      return kHostTimedOut;
    case sim::ScsiHostResult::kAborted:
      return kHostAborted;
    case sim::ScsiHostResult::kNoStatus:
      return kHostError;
  }
  return kHostError;
}

// Answers SG_IO. It resolves the header, then the CDB, data and sense buffers the header points
// to. It runs the CDB on the model under the machine's lock, then writes status, sense and residue
// back into the header.
void sg_io(ScsiNode& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  IoctlDataPtr header_data = resolve(arg, 0, sizeof(sg_io_hdr));
  if (!header_data) {
    fail(client, EFAULT);
    return;
  }
  auto* header = as<sg_io_hdr>(header_data);
  // A wrong interface id gives ENOSYS; a scatter list or an empty CDB gives EINVAL.
  if (header->interface_id != 'S' || header->iovec_count != 0 || header->cmd_len == 0) {
    fail(client, header->interface_id != 'S' ? ENOSYS : EINVAL);
    return;
  }
  IoctlDataPtr cdb = resolve(header_data.get(), offsetof(sg_io_hdr, cmdp), header->cmd_len);
  IoctlDataPtr data = resolve(header_data.get(), offsetof(sg_io_hdr, dxferp),
                              header->dxfer_direction == SG_DXFER_NONE ? 0 : header->dxfer_len);
  IoctlDataPtr sense = resolve(header_data.get(), offsetof(sg_io_hdr, sbp), header->mx_sb_len);
  // A missing sense buffer is allowed and only means that no sense is copied back.
  if (!cdb || (header->dxfer_direction != SG_DXFER_NONE && header->dxfer_len > 0 && !data)) {
    fail(client, EFAULT);
    return;
  }
  std::span<uint8_t> buffer;
  if (data) {
    buffer = {static_cast<uint8_t*>(data->data), header->dxfer_len};
  }
  // The header's timeout is in milliseconds, and the model takes whole seconds, rounded up: 1500
  // ms gives 2, and 0 stays 0.
  uint32_t timeout_seconds = (header->timeout + 999) / 1000;
  sim::ScsiReply reply;
  {
    std::lock_guard<std::mutex> guard(*node.lock);
    reply = node.model->execute({static_cast<uint8_t*>(cdb->data), header->cmd_len},
                                direction_of(header->dxfer_direction), buffer, timeout_seconds);
  }
  header->status = reply.status;
  // masked_status is the status shifted right by one: CHECK CONDITION 0x02 becomes 0x01.
  header->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
  header->msg_status = 0;
  header->host_status = host_status_of(reply.host);
  header->sb_len_wr = 0;
  header->driver_status = 0;
  if (sense && !reply.sense.empty()) {
    // Sense is cut to the caller's mx_sb_len: an 18-byte sense with mx_sb_len 8 copies 8 bytes.
    size_t count = std::min<size_t>(reply.sense.size(), header->mx_sb_len);
    std::memcpy(sense->data, reply.sense.data(), count);
    header->sb_len_wr = static_cast<unsigned char>(count);
    header->driver_status = kDriverSense;
  }
  // resid is what the model did not move: dxfer_len 512 with 36 transferred gives 476. A
  // transferred count above the buffer size is clamped, so resid becomes 0.
  size_t moved = std::min<size_t>(reply.transferred, buffer.size());
  header->resid = static_cast<int>(buffer.size() - moved);
  header->duration = 0;
  header->info = (reply.status != sim::kScsiGood || header->host_status != 0) ? SG_INFO_CHECK : 0;
  succeed(client);
}

template <typename T>
void answer_value(UMockdevIoctlClient* client, UMockdevIoctlData* arg, T value) {
  IoctlDataPtr out = resolve(arg, 0, sizeof(T));
  if (!out) {
    fail(client, EFAULT);
    return;
  }
  *as<T>(out) = value;
  succeed(client);
}

void id_lun(ScsiNode& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  struct IdLun {
    int four_in_one;  // target | lun << 8 | channel << 16 | host << 24
    int host_unique_id;
  };
  // Only the host byte is set: host 2 gives 0x02000000 and a unique id of 3.
  answer_value(client, arg, IdLun{node.host << 24, node.host + 1});
}

void scsi_id(ScsiNode& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  sg_scsi_id id{};
  id.host_no = node.host;
  id.scsi_type = 0;  // direct-access device
  id.h_cmd_per_lun = 1;
  id.d_queue_depth = 1;
  answer_value(client, arg, id);
}

uint64_t capacity(ScsiNode& node) {
  std::lock_guard<std::mutex> guard(*node.lock);
  return capacity_bytes(*node.model);
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user_data) {
  auto& node = *static_cast<ScsiNode*>(user_data);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  unsigned long request = umockdev_ioctl_client_get_request(client);
  // These requests are answered the same way on sg and disk nodes.
  switch (request) {
    case SG_IO:
      sg_io(node, client, arg);
      return TRUE;
    case SG_GET_VERSION_NUM:
      answer_value(client, arg, kSgVersion);
      return TRUE;
    case SG_EMULATED_HOST:
      answer_value(client, arg, 0);
      return TRUE;
    case SCSI_IOCTL_GET_IDLUN:
      id_lun(node, client, arg);
      return TRUE;
    case SCSI_IOCTL_GET_BUS_NUMBER:
      answer_value(client, arg, node.host);
      return TRUE;
    case SG_GET_RESERVED_SIZE:
      answer_value(client, arg, 32768);
      return TRUE;
    case SG_GET_TIMEOUT:
      succeed(client, 60 * 100);  // in clock ticks, as the driver answers
      return TRUE;
    case SG_SET_TIMEOUT:
    case SG_SET_RESERVED_SIZE:
      succeed(client);
      return TRUE;
    default:
      break;
  }
  // SG_GET_SCSI_ID is answered only on sg nodes and the block queries only on disk nodes; anything
  // else gets ENOTTY.
  if (request == SG_GET_SCSI_ID && !node.block) {
    scsi_id(node, client, arg);
  } else if (request == BLKSSZGET && node.block) {
    answer_value(client, arg, static_cast<int>(kSectorSize));
  } else if (request == BLKGETSIZE64 && node.block) {
    answer_value(client, arg, static_cast<uint64_t>(capacity(node)));
  } else if (request == BLKGETSIZE && node.block) {
    // BLKGETSIZE counts 512-byte sectors: 134217728 bytes gives 262144.
    answer_value(client, arg, static_cast<unsigned long>(capacity(node) / kSectorSize));
  } else {
    fail(client, ENOTTY);
  }
  // Every request is answered here, refused ones included, so the handler always returns TRUE.
  return TRUE;
}

}  // namespace

UMockdevIoctlBase* new_scsi_handler(ScsiNode* node) {
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), node);
  return handler;
}

}  // namespace simrun
