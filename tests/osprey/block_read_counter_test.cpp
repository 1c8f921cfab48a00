// The block status reads are counted per drive handle, and only they.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/osprey/block_read_counter.h"

namespace osprey::tool {
namespace {

namespace scsi = platform::scsi;

class Answering final : public scsi::Backend {
 public:
  scsi::Handle open(const std::string&) override { return scsi::kInvalidHandle; }
  void close(scsi::Handle) override {}
  scsi::Result execute(scsi::Handle, const scsi::Request&) override {
    ++executed;
    return {};
  }
  int executed = 0;
};

scsi::Request command(uint8_t family) {
  scsi::Request request;
  request.cdb[0] = 0xEE;
  request.cdb[1] = family;
  request.cdb_length = 16;
  return request;
}

TEST(BlockReadCounter, CountsEachDrivesStatusReads) {
  auto inner = std::make_shared<Answering>();
  BlockReadCounter counter(inner);
  const scsi::Handle first = scsi::handle_from_fd(7), second = scsi::handle_from_fd(8);
  std::vector<uint32_t> seen_first, seen_any;
  counter.watch(first, [&](uint32_t reads) { seen_first.push_back(reads); });
  counter.watch(scsi::kInvalidHandle, [&](uint32_t reads) { seen_any.push_back(reads); });

  counter.execute(first, command(0x51));
  counter.execute(first, command(0x52));  // not a status read
  counter.execute(second, command(0x51));
  counter.execute(first, command(0x51));
  counter.unwatch(first);
  counter.execute(first, command(0x51));  // now counted among any handle's

  EXPECT_EQ(inner->executed, 5);  // every command still reaches the drive
  EXPECT_EQ(seen_first, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(seen_any, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace osprey::tool
