#pragma once
// Small RAII helpers over umockdev's view of client memory.

#include <cstddef>
#include <memory>

#include <glib-object.h>
#include <umockdev.h>

namespace simrun {

struct IoctlDataUnref {
  void operator()(UMockdevIoctlData* data) const { g_object_unref(data); }
};
using IoctlDataPtr = std::unique_ptr<UMockdevIoctlData, IoctlDataUnref>;

// Client memory at the pointer stored at `offset` inside `parent`, `length`
// bytes, loaded and written back when the call completes. Null for a null
// pointer, a zero length or a failed transfer.
inline IoctlDataPtr resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  if (length == 0) {
    return nullptr;
  }
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  if (error != nullptr) {
    g_error_free(error);
    if (data != nullptr) {
      g_object_unref(data);
    }
    return nullptr;
  }
  return IoctlDataPtr(data);
}

template <typename T>
T* as(const IoctlDataPtr& data) {
  return reinterpret_cast<T*>(data->data);
}

inline void fail(UMockdevIoctlClient* client, int error_number) {
  umockdev_ioctl_client_complete(client, -1, error_number);
}

inline void succeed(UMockdevIoctlClient* client, long result = 0) {
  umockdev_ioctl_client_complete(client, result, 0);
}

}  // namespace simrun
