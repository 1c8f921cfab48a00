#pragma once
// Puts a simulated machine's devices in place for other programs: a
// umockdev testbed with the machine's sysfs tree and device nodes whose
// ioctls and reads the device models answer.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <umockdev.h>

#include "sim/machine/machine.h"
#include "tools/simrun/node_handlers.h"

namespace simrun {

class Harness {
 public:
  // Throws std::runtime_error when the testbed cannot be built.
  explicit Harness(sim::Machine& machine);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs PROGRAM ARGS... with the umockdev preload and waits for it. Its
  // standard output goes to `stdout_fd` when given. Returns the exit
  // status, 128 + signal when a signal ended it, 127 when it cannot start.
  int run(const std::vector<std::string>& command, int stdout_fd = -1);

  // Held by every device model call; take it to look at device state
  // while a program runs.
  std::mutex& lock() { return lock_; }

  std::string root_dir() const;

 private:
  void release();
  void attach(const std::string& node, UMockdevIoctlBase* handler);

  sim::Machine& machine_;
  std::mutex lock_;
  UMockdevTestbed* testbed_ = nullptr;
  std::vector<std::unique_ptr<UsbNode>> usb_nodes_;
  std::vector<std::unique_ptr<ScsiNode>> scsi_nodes_;
  std::vector<UMockdevIoctlBase*> handlers_;
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

}  // namespace simrun
