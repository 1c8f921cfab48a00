/*
 * Builds a umockdev testbed from a simulated machine and runs programs against it. The constructor
 * points TMPDIR at a short parent directory, in memory when possible, and adds the machine's sysfs
 * records. It then attaches one USB handler per device and, for each device with SCSI, a generic
 * and a block node that share one model. Every node carries a pointer to the one harness lock. run
 * forks each program with the umockdev preload. release drops the testbed and handlers and
 * restores TMPDIR, both from the destructor and when construction throws.
 */
#include "tools/simrun/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "sim/machine/line_drive.h"
#include "tools/simrun/sysfs_description.h"

namespace simrun {
namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
// umockdev's handler sockets live under $TMPDIR and their paths must fit a
// socket address (108 bytes); a long TMPDIR makes devices silently vanish.
constexpr size_t kLongestTmpdir = 40;

// The message is copied out before the GError is freed and the exception thrown.
void check(GError* error, const std::string& what) {
  if (error != nullptr) {
    std::string message = what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}

// The testbed is a tree of small files made and removed on every run; in
// memory that is several times faster than on a disk.
std::string testbed_parent(const char* tmpdir) {
  // /dev/shm wins whenever it is writable and searchable, whatever TMPDIR says. A TMPDIR that is
  // empty or longer than 40 characters falls back to /tmp.
  if (access("/dev/shm", W_OK | X_OK) == 0) {
    return "/dev/shm";
  }
  if (tmpdir != nullptr && *tmpdir != '\0' && std::string(tmpdir).size() <= kLongestTmpdir) {
    return tmpdir;
  }
  return "/tmp";
}

// The umockdev preload goes first, and any LD_PRELOAD already set is kept after it.
std::string preload_list() {
  const char* existing = std::getenv("LD_PRELOAD");
  std::string list = kPreload;
  if (existing != nullptr && *existing != '\0') {
    list += std::string(":") + existing;
  }
  return list;
}

// What the programs reach at a device's SCSI nodes: its line faults and
// waits apply as in process; pulling it off the bus does not exist here.
std::shared_ptr<sim::ScsiTargetModel> scsi_model(const sim::MachineDevice& device) {
  if (device.spec.line && device.spec.line->unplug_after_ms) {
    throw std::runtime_error("device " + device.sysfs_path +
                             ": line.unplug_after_ms works in process only, not under simrun");
  }
  return sim::line_target(device.models.scsi, device.spec.line, nullptr);
}

}  // namespace

Harness::Harness(sim::Machine& machine) : machine_(machine) {
  const char* tmpdir = std::getenv("TMPDIR");
  // had_tmpdir_ tells an unset TMPDIR apart from one set to an empty value, so release can restore
  // exactly the earlier state.
  had_tmpdir_ = tmpdir != nullptr;
  if (had_tmpdir_) {
    saved_tmpdir_ = tmpdir;
  }
  setenv("TMPDIR", testbed_parent(tmpdir).c_str(), 1);
  testbed_ = umockdev_testbed_new();
  try {
    // A throwing constructor never runs the destructor, so the catch below calls release itself.
    for (const std::string& record : sysfs_description(machine_)) {
      GError* error = nullptr;
      umockdev_testbed_add_from_string(testbed_, record.c_str(), &error);
      check(error, "cannot add a simulated device");
    }
    for (auto& device : machine_.devices()) {
      auto usb = std::make_unique<UsbNode>();
      usb->model = device.models.usb;
      usb->lock = &lock_;
      usb->devnum = static_cast<unsigned>(device.devnum);
      usb->low_speed = device.spec.speed == sim::UsbSpeed::kLow;
      // Nodes live in unique_ptrs because their addresses are handed to the handlers and must stay
      // fixed while the vectors grow.
      attach(device.node(), new_usb_handler(usb.get()));
      usb_nodes_.push_back(std::move(usb));

      if (device.spec.scsi && device.models.scsi) {
        ScsiNodes names = scsi_nodes_of(*device.spec.scsi);
        // The generic and the block node share one model, so both see the same device state and
        // line faults.
        const auto model = scsi_model(device);
        for (bool block : {false, true}) {
          auto scsi = std::make_unique<ScsiNode>();
          scsi->model = model;
          scsi->lock = &lock_;
          scsi->host = device.spec.scsi->host;
          scsi->block = block;
          attach(block ? names.block : names.generic, new_scsi_handler(scsi.get()));
          scsi_nodes_.push_back(std::move(scsi));
        }
      }
    }
  } catch (...) {
    release();
    throw;
  }
}

void Harness::attach(const std::string& node, UMockdevIoctlBase* handler) {
  // The handler is recorded before attaching, so release unrefs it even when the attach fails and
  // throws.
  handlers_.push_back(handler);
  GError* error = nullptr;
  umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler, &error);
  check(error, "cannot attach " + node);
}

Harness::~Harness() {
  release();
}

void Harness::release() {
  if (testbed_ != nullptr) {
    g_object_unref(testbed_);
    testbed_ = nullptr;
  }
  for (UMockdevIoctlBase* handler : handlers_) {
    g_object_unref(handler);
  }
  handlers_.clear();
  if (had_tmpdir_) {
    setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

std::string Harness::root_dir() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  std::string result = root;
  g_free(root);
  return result;
}

int Harness::run(const std::vector<std::string>& command, int stdout_fd) {
  if (command.empty()) {
    return 127;
  }
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  // The preload list is built before the fork, so the child only sets variables, redirects output
  // and execs.
  std::string preload = preload_list();
  pid_t child = fork();
  if (child < 0) {
    return 127;
  }
  // TMPDIR goes back to the caller's value only when one existed; otherwise the child keeps the
  // testbed's parent as TMPDIR.
  if (child == 0) {
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // The program talks to the faked devices through its real backends.
    unsetenv(sim::kSimulateVariable);
    if (had_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    }
    if (stdout_fd >= 0) {
      dup2(stdout_fd, STDOUT_FILENO);
    }
    execvp(argv[0], argv.data());
    // _exit leaves the copied parent state alone when exec fails, and 127 is the same "cannot
    // start" status used above.
    _exit(127);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other error reports 127.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return 127;
    }
  }
  // For example, a program killed by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

}  // namespace simrun
