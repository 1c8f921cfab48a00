#pragma once
// Counts the block status reads on their way to the drives, for progress:
// the bad block scan sends four per group of 512 blocks and chip (two in
// scan-only mode). Installed in front of the SCSI backend in force, which
// the component uses too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/scsi/scsi.h"

namespace osprey::tool {

class BlockReadCounter final : public platform::scsi::Backend {
 public:
  // Called with the number of reads sent to the handle since watch().
  using Watcher = std::function<void(uint32_t reads)>;

  explicit BlockReadCounter(std::shared_ptr<platform::scsi::Backend> inner)
      : inner_(std::move(inner)) {}

  // kInvalidHandle watches the reads to every handle.
  void watch(platform::scsi::Handle handle, Watcher watcher);
  void unwatch(platform::scsi::Handle handle);

  platform::scsi::Handle open(const std::string& path) override { return inner_->open(path); }
  void close(platform::scsi::Handle handle) override { inner_->close(handle); }
  platform::scsi::Result execute(platform::scsi::Handle handle,
                                 const platform::scsi::Request& request) override;

 private:
  struct Watch {
    uint32_t reads = 0;
    std::shared_ptr<Watcher> watcher;
  };

  std::shared_ptr<platform::scsi::Backend> inner_;
  std::mutex mutex_;
  std::map<platform::scsi::Handle, Watch> watches_;
};

// A counter in front of the backend in force, for the life of the scope.
class ScopedBlockReadCounter {
 public:
  ScopedBlockReadCounter();
  ~ScopedBlockReadCounter();
  ScopedBlockReadCounter(const ScopedBlockReadCounter&) = delete;
  ScopedBlockReadCounter& operator=(const ScopedBlockReadCounter&) = delete;

  BlockReadCounter& counter() { return *counter_; }

 private:
  std::shared_ptr<platform::scsi::Backend> restore_;
  std::shared_ptr<BlockReadCounter> counter_;
};

}  // namespace osprey::tool
