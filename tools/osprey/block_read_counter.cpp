/*
 * Wraps another SCSI backend. It counts requests whose CDB starts with the block status vendor
 * command, per watched handle, and passes every request on to the wrapped backend.
 * ScopedBlockReadCounter installs the counter as the backend in force and puts the previous one
 * back when it is destroyed.
 */
#include "tools/osprey/block_read_counter.h"

#include "platform/scsi/linux_backend.h"

namespace osprey::tool {
namespace {

constexpr uint8_t kVendorCommand = 0xEE;
constexpr uint8_t kBlockStatus = 0x51;

}  // namespace

void BlockReadCounter::watch(platform::scsi::Handle handle, Watcher watcher) {
  std::lock_guard lock(mutex_);
  // Watching a handle again replaces its watcher and resets its count to zero.
  watches_[handle] = {0, std::make_shared<Watcher>(std::move(watcher))};
}

void BlockReadCounter::unwatch(platform::scsi::Handle handle) {
  std::lock_guard lock(mutex_);
  watches_.erase(handle);
}

platform::scsi::Result BlockReadCounter::execute(platform::scsi::Handle handle,
                                                 const platform::scsi::Request& request) {
  // The length check makes sure cdb[1] is part of the command before it is compared.
  if (request.cdb_length > 1 && request.cdb[0] == kVendorCommand &&
      request.cdb[1] == kBlockStatus) {
    std::shared_ptr<Watcher> watcher;
    uint32_t reads = 0;
    {
      std::lock_guard lock(mutex_);
      auto found = watches_.find(handle);
      // When the handle has no watch of its own, the catch-all watch under kInvalidHandle counts
      // it.
      if (found == watches_.end())
        found = watches_.find(platform::scsi::kInvalidHandle);
      if (found != watches_.end()) {
        reads = ++found->second.reads;
        watcher = found->second.watcher;
      }
    }
    // The watcher runs outside the lock. The shared_ptr copy keeps it alive even if unwatch runs
    // meanwhile.
    if (watcher)
      (*watcher)(reads);
  }
  return inner_->execute(handle, request);
}

ScopedBlockReadCounter::ScopedBlockReadCounter() {
  // set_backend returns the backend it replaces, which is kept to restore later.
  std::shared_ptr<platform::scsi::Backend> inner = platform::scsi::set_backend(nullptr);
  restore_ = inner;
  if (!inner)
    inner = std::make_shared<platform::scsi::LinuxBackend>();
  counter_ = std::make_shared<BlockReadCounter>(inner);
  platform::scsi::set_backend(counter_);
}

ScopedBlockReadCounter::~ScopedBlockReadCounter() {
  platform::scsi::set_backend(restore_);
}

}  // namespace osprey::tool
