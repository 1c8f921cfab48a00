// Answers what usbdevfs offers on /dev/bus/usb/BBB/DDD: the descriptors by
// read(), and the synchronous ioctls that libusb-0.1 sends.

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/simrun/ioctl_data.h"
#include "tools/simrun/node_handlers.h"

namespace simrun {
namespace {

// Key under which each client object keeps its read offset; a client with nothing stored yet
// starts at 0.
constexpr const char* kReadPosition = "qrt-read-position";

// Runs a usbdevfs control transfer on the model. The setup fields are copied out, the data stage
// is resolved from the struct's data pointer with wLength bytes, and the model's result becomes
// the ioctl's result.
void control(UsbNode& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  IoctlDataPtr header = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
  if (!header) {
    fail(client, EFAULT);
    return;
  }
  auto* transfer = as<usbdevfs_ctrltransfer>(header);
  sim::UsbSetup setup{transfer->bRequestType, transfer->bRequest, transfer->wValue,
                      transfer->wIndex, transfer->wLength};
  IoctlDataPtr buffer =
      resolve(header.get(), offsetof(usbdevfs_ctrltransfer, data), transfer->wLength);
  if (transfer->wLength > 0 && !buffer) {
    fail(client, EFAULT);
    return;
  }
  std::vector<uint8_t> scratch;
  // When there is no data stage, the model receives the empty scratch vector's pointer.
  uint8_t* data = buffer ? static_cast<uint8_t*>(buffer->data) : scratch.data();
  int result;
  {
    std::lock_guard<std::mutex> guard(*node.lock);
    result = node.model->control(setup, data, transfer->timeout);
  }
  // The model returns a byte count or a negative errno: -EPIPE fails with EPIPE, and 18 succeeds
  // with 18.
  if (result < 0) {
    fail(client, -result);
  } else {
    succeed(client, result);
  }
}

void connect_info(UsbNode& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  IoctlDataPtr info = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
  if (!info) {
    fail(client, EFAULT);
    return;
  }
  // Only devnum and slow are filled in.
  as<usbdevfs_connectinfo>(info)->devnum = node.devnum;
  as<usbdevfs_connectinfo>(info)->slow = node.low_speed ? 1 : 0;
  succeed(client);
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user_data) {
  auto& node = *static_cast<UsbNode*>(user_data);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_CONTROL:
      control(node, client, arg);
      break;
    case USBDEVFS_CONNECTINFO:
      connect_info(node, client, arg);
      break;
    // These requests are answered with success without touching the model.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
    case USBDEVFS_CLEAR_HALT:
      succeed(client);
      break;
    // Hub port information, kernel driver names: none here.
    case USBDEVFS_IOCTL:
    case USBDEVFS_GETDRIVER:
      fail(client, ENODATA);
      break;
    default:
      fail(client, ENOTTY);
      break;
  }
  return TRUE;
}

// The node reads like the kernel's: the device descriptor, then the
// configuration descriptor, from a position kept per open file.
gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user_data) {
  auto& node = *static_cast<UsbNode*>(user_data);
  // The content is rebuilt from the model, under the lock, on every read.
  std::vector<uint8_t> content;
  {
    std::lock_guard<std::mutex> guard(*node.lock);
    content = node.model->device_descriptor();
    std::vector<uint8_t> configuration = node.model->configuration_descriptor();
    content.insert(content.end(), configuration.begin(), configuration.end());
  }
  GObject* file = G_OBJECT(client);
  size_t position = GPOINTER_TO_SIZE(g_object_get_data(file, kReadPosition));
  UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
  // A negative data_len counts as 0.
  size_t wanted = static_cast<size_t>(std::max(buffer->data_len, 0));
  // Take an 18-byte device descriptor and a 32-byte configuration descriptor, 50 bytes in all: at
  // position 40, a 64-byte read gets 10 bytes and the next read gets 0.
  size_t count = position < content.size() ? std::min(wanted, content.size() - position) : 0;
  if (count > 0) {
    umockdev_ioctl_data_update(buffer, 0, content.data() + position, static_cast<gint>(count));
  }
  // The new position is stored on the client, so each open file reads on from where it stopped.
  g_object_set_data(file, kReadPosition, GSIZE_TO_POINTER(position + count));
  succeed(client, static_cast<long>(count));
  return TRUE;
}

}  // namespace

UMockdevIoctlBase* new_usb_handler(UsbNode* node) {
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), node);
  // Both ioctls and reads on the node go to this handler, with node as the user data.
  g_signal_connect(handler, "handle-read", G_CALLBACK(on_read), node);
  return handler;
}

}  // namespace simrun
