#pragma once
// One SCSI pass-through request on an open disk handle: a command block, a
// data direction and length, a time-out, and what came back.
//
// A handle is a pointer-sized value holding a file descriptor, so it fits the
// component's HANDLE type; kInvalidHandle is its "no handle" value.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/scoped_backend.h"

namespace platform::scsi {

using Handle = void*;
inline const Handle kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

inline Handle handle_from_fd(int fd) {
  return reinterpret_cast<Handle>(static_cast<intptr_t>(fd));
}
inline int fd_from_handle(Handle handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// The most data one request carries.
inline constexpr size_t kMaxDataLength = 65536;
inline constexpr size_t kMaxCdbLength = 16;
inline constexpr size_t kSenseLength = 24;

// Values as in the pass-through header's DataIn field.
enum class Direction : uint8_t { kOut = 0, kIn = 1, kNone = 2 };

struct Request {
  std::array<uint8_t, kMaxCdbLength> cdb{};
  uint8_t cdb_length = 0;  // declared length: 6, 10 or 16
  Direction direction = Direction::kNone;
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  uint32_t timeout_seconds = 0;
  // Status before the request: a command whose status the system never writes
  // keeps this value, so a preset of 1 makes such a command fail.
  uint8_t status_preset = 0;
  // Read for kOut, filled for kIn; its size is the data transfer length.
  std::span<uint8_t> data;
};

struct Result {
  bool request_ok = false;  // the system carried the request out
  uint8_t scsi_status = 0;
  std::array<uint8_t, kSenseLength> sense{};
  uint8_t sense_length = 0;
  int last_error = 0;  // errno of a failed request, else 0

  bool succeeded() const { return request_ok && scsi_status == 0; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // kInvalidHandle on failure, with errno set.
  virtual Handle open(const std::string& path) = 0;
  virtual void close(Handle handle) = 0;
  virtual Result execute(Handle handle, const Request& request) = 0;
};

// The backend in force is SG_IO unless set_backend() or a ScopedBackend put
// another in place (the simulated machine, tests).
//
// A library loaded into a program carries its own copy of this layer (the
// component does); with qrt_publish_backends() (CMake) on the program, the
// library's copy uses the program's installed backend whenever it has none
// of its own (see platform/backend_slot.h).
// Installs `backend` for the rest of the process (null restores SG_IO) and
// hands back the one it replaced.
std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> backend);

using ScopedBackend = platform::ScopedBackend<Backend, &set_backend>;

// True when this copy of the layer belongs to a library whose program
// publishes its backends (the program's simulation is then the library's).
bool program_publishes_backends();

Handle open_device(const std::string& path);
void close_device(Handle handle);
// Checks the request's shape (command block length, data length) and hands
// it to the backend in force.
Result execute(Handle handle, const Request& request);

}  // namespace platform::scsi
