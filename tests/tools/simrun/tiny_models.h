/*
 * TinyUsbDevice answers fixed descriptors and three vendor requests, and keeps the last stored
 * data stage in a public field a test can inspect. TinyDisk keeps 16 blocks of 512 bytes in
 * memory. It answers four SCSI opcodes and turns any other opcode, or a read or write beyond its
 * last block, into check condition with fixed-format sense. Both are plain overrides of the
 * simulator's model interfaces.
 */
#pragma once
// Small device models for the harness tests: just enough behaviour to show
// that bytes travel both ways and that errors reach the program.

#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/core/scsi_target_model.h"
#include "sim/core/usb_device_model.h"

namespace simrun_test {

// These match bytes 8-11 of the device descriptor below in little-endian order (0x34,0x12 and
// 0x78,0x56).
inline constexpr uint16_t kTinyVendor = 0x1234;
inline constexpr uint16_t kTinyProduct = 0x5678;

// Vendor request 0x01 reads a counting pattern from wValue, 0x02 stores the
// data stage, 0x03 reads it back; anything else stalls.
class TinyUsbDevice : public sim::UsbDeviceModel {
 public:
  std::vector<uint8_t> device_descriptor() const override {
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 0, 0, 0, 1};
  }
  // Its third byte, 18, is the total length that readers use to size the rest of the
  // configuration.
  std::vector<uint8_t> configuration_descriptor() const override {
    return {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
  }
  // The buffer size argument is ignored; each branch trusts wLength for how many bytes it may
  // touch.
  int control(const sim::UsbSetup& setup, uint8_t* data, size_t) override {
    if (setup.bmRequestType == 0xC0 && setup.bRequest == 0x01) {
      for (int i = 0; i < setup.wLength; ++i) {
        // Truncates to a byte: wValue 0x10 with length 4 gives 10 11 12 13.
        data[i] = static_cast<uint8_t>(setup.wValue + i);
      }
      return setup.wLength;
    }
    if (setup.bmRequestType == 0x40 && setup.bRequest == 0x02) {
      // Each store replaces the previous data completely.
      stored.assign(data, data + setup.wLength);
      return setup.wLength;
    }
    if (setup.bmRequestType == 0xC0 && setup.bRequest == 0x03) {
      // Returns at most what was stored: 3 stored bytes asked for with length 8 give 3.
      size_t count = std::min<size_t>(stored.size(), setup.wLength);
      std::memcpy(data, stored.data(), count);
      return static_cast<int>(count);
    }
    return -EPIPE;
  }
  std::vector<uint8_t> stored;
};

// A 16-block disk: INQUIRY, READ CAPACITY(10), READ(10), WRITE(10); any other
// command ends in CHECK CONDITION, ILLEGAL REQUEST, invalid opcode.
class TinyDisk : public sim::ScsiTargetModel {
 public:
  static constexpr size_t kBlocks = 16;
  static constexpr size_t kBlockSize = 512;

  // Starts as 8192 zero bytes.
  TinyDisk() : blocks_(kBlocks * kBlockSize) {}

  sim::ScsiReply execute(std::span<const uint8_t> cdb, sim::ScsiDirection, std::span<uint8_t> data,
                         uint32_t) override {
    sim::ScsiReply reply;
    switch (cdb[0]) {
      case 0x12: {
        const uint8_t inquiry[36] = {0x00, 0x80, 0x06, 0x02, 31,  0,   0,   0,   'Q', 'R',
                                     'T',  ' ',  ' ',  ' ',  ' ', ' ', 'T', 'i', 'n', 'y'};
        // Copies at most 36 bytes and no more than the caller's buffer holds.
        reply.transferred = std::min(data.size(), sizeof inquiry);
        std::memcpy(data.data(), inquiry, reply.transferred);
        return reply;
      }
      case 0x25: {
        // The last block index (15) and the block size 0x0200 (512), each as big-endian 32-bit
        // values.
        const uint8_t capacity[8] = {0, 0, 0, kBlocks - 1, 0, 0, 0x02, 0x00};
        reply.transferred = std::min(data.size(), sizeof capacity);
        std::memcpy(data.data(), capacity, reply.transferred);
        return reply;
      }
      case 0x28:
      case 0x2A: {
        // Big-endian block address in bytes 2-5 and count in bytes 7-8: "28 00 00 00 00 03 00 00
        // 01 00" is block 3, count 1.
        size_t block = static_cast<size_t>(cdb[2]) << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
        size_t count = static_cast<size_t>(cdb[7]) << 8 | cdb[8];
        // Capped by the caller's buffer, so a short buffer moves fewer bytes than count blocks.
        size_t bytes = std::min(count * kBlockSize, data.size());
        // Checked before the block pointer is formed: block 15 with count 1 passes, while block 16
        // or count 2 at block 15 fails with asc 0x21.
        if (block + count > kBlocks) {
          return check_condition(0x21);
        }
        uint8_t* disk = blocks_.data() + block * kBlockSize;
        if (cdb[0] == 0x28) {
          std::memcpy(data.data(), disk, bytes);
        } else {
          std::memcpy(disk, data.data(), bytes);
        }
        reply.transferred = bytes;
        return reply;
      }
      default:
        return check_condition(0x20);
    }
  }

 private:
  // 18-byte fixed-format sense with sense key 0x05 and the given asc at byte 12; no data counts as
  // transferred.
  static sim::ScsiReply check_condition(uint8_t asc) {
    sim::ScsiReply reply;
    reply.status = sim::kScsiCheckCondition;
    reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0, 0, 0, 0, 0};
    return reply;
  }
  std::vector<uint8_t> blocks_;
};

}  // namespace simrun_test
