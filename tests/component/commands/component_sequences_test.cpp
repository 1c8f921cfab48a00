// The methods that send more than one command: the raw page access of the
// system blocks, the retried register access and the bridge setting change.

#include <gtest/gtest.h>

#include <numeric>

#include "tests/component/commands/command_expectations.h"
#include "tests/component/commands/component_objects.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Packs three characters and a '0' low byte first into a DWORD, so tag('I','S','P') goes out as
// the bytes 'I','S','P','0' seen in the transfer command.
constexpr DWORD tag(char a, char b, char c) {
  return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 |
         uint32_t{'0'} << 24;
}

// Pads a command block with zeros to the 16 bytes a recorded command carries, so listed blocks
// compare equal to them.
Bytes cdb(std::initializer_list<uint8_t> bytes) {
  Bytes block(bytes);
  block.resize(16);
  return block;
}

// The read and the write of one register differ only in byte 6, 0x04 against 0x05. Bytes 4 and 5
// hold the register address high byte first, for example 0x28 0x09 for 0x2809.
Bytes register_read(uint8_t high, uint8_t low) {
  return cdb({0xEE, 0x01, 0, 0, high, low, 0x04, 0x00, 0x01});
}
Bytes register_write(uint8_t high, uint8_t low) {
  return cdb({0xEE, 0x01, 0, 0, high, low, 0x05, 0x00, 0x01});
}

// Host result OK with SCSI status 0x02, check condition, which every test here uses to make one
// command fail.
sim::ScsiReply check_condition() {
  return test::reply_with(sim::ScsiHostResult::kOk, 0x02);
}

class Sequences : public test::ComponentObjects {
 protected:
  // Register bytes the drive answers; the pattern otherwise.
  void answer_registers(uint8_t encryption, uint8_t ecc) {
    // Matches register commands by byte 1 and the address high byte: 0x28 for the encryption
    // register, 0x26 for the ECC setting. It puts the chosen value in the first data byte.
    drive_.target->answer = [=](const test::SentCommand& sent, std::span<uint8_t> data) {
      if (sent.cdb[1] == 0x01 && sent.cdb[4] == 0x28)
        data[0] = encryption;
      if (sent.cdb[1] == 0x01 && sent.cdb[4] == 0x26)
        data[0] = ecc;
    };
  }

  std::vector<Bytes> sent_blocks() const {
    std::vector<Bytes> blocks;
    for (const auto& sent : drive_.target->sent)
      blocks.push_back(sent.cdb);
    return blocks;
  }

  // Data of the write commands, in order.
  std::vector<Bytes> written() const {
    std::vector<Bytes> data;
    for (const auto& sent : drive_.target->sent)
      if (sent.direction == sim::ScsiDirection::kToDevice)
        data.push_back(sent.data);
    return data;
  }
};

// A raw CIS read, with the registers answering 0x03 and 0x05, wraps its transfer in register
// reads, writes and restores: seven commands in all.
TEST_F(Sequences, CisPageSwitchesToRawAccessAndBack) {
  answer_registers(0x03, 0x05);
  Bytes page(4096);
  EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 1, 0x07, 0x01, tag('C', 'I', 'S'), 0, 0x1000,
                                   page.size(), page.data()),
            1);
  // In the transfer block, bytes 4-5 hold address 0x1000 and byte 6 is 0x89 for the read
  // direction. Byte 7 carries the 0x07 argument, and byte 9 is page value 0x01 plus 0x80 for raw
  // access.
  EXPECT_EQ(sent_blocks(), (std::vector<Bytes>{
                               register_read(0x28, 0x09), register_write(0x28, 0x09),
                               register_read(0x26, 0x08), register_write(0x26, 0x08),
                               cdb({0xEE, 0x95, 0, 0, 0x10, 0, 0x89, 0x07, 0x08, 0x81, 0x00, 0x01}),
                               register_write(0x28, 0x09), register_write(0x26, 0x08)}));
  // Scrambler off, strongest ECC; then both as they were.
  EXPECT_EQ(written(), (std::vector<Bytes>{{0x02}, {0x06}, {0x03}, {0x05}}));
  EXPECT_EQ(page, test::pattern(4096));
  EXPECT_EQ(drive_.trace.debug_lines(), Lines{" @@ MaxECC"});
  // Across the whole sequence the component sleeps 30 ms in total.
  EXPECT_EQ(drive_.clock.slept_ms(), 20u + 10u);
}

// With bit 6 of the page value clear, an ISP tag still takes the raw path, so the transfer sits at
// position 4 of seven commands.
TEST_F(Sequences, IspPageWithBit6ClearIsRawAndWritesItsTag) {
  answer_registers(0x01, 0x01);
  Bytes page = test::input_bytes(4096);
  EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 0, 0x00, 0x02, tag('I', 'S', 'P'), 0xABCD, 0x40,
                                   page.size(), page.data()),
            1);
  ASSERT_EQ(drive_.target->sent.size(), 7u);
  // For the write direction, byte 6 becomes 0x8B and page value 0x02 becomes 0x82. The tag and the
  // 0xABCD argument, low byte first, fill bytes 10 to 15.
  EXPECT_EQ(drive_.target->sent[4].cdb, (Bytes{0xEE, 0x95, 0, 0, 0, 0x40, 0x8B, 0x00, 0x08, 0x82,
                                               'I', 'S', 'P', '0', 0xCD, 0xAB}));
  EXPECT_EQ(drive_.target->sent[4].data, page);
  EXPECT_TRUE(drive_.trace.debug_lines().empty()) << "only a tag starting with C says MaxECC";
}

// Bit 6 set skips both register steps, so one transfer is sent. The value 0x41 reaches byte 9 as
// 0x01, without the 0x80 raw flag.
TEST_F(Sequences, IspPageWithBit6SetIsOrdinaryAndLosesTheBit) {
  Bytes page(4096);
  EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 1, 0x07, 0x41, tag('I', 'S', 'P'), 0, 0x1000,
                                   page.size(), page.data()),
            1);
  EXPECT_EQ(sent_blocks(),
            (std::vector<Bytes>{cdb({0xEE, 0x95, 0, 0, 0x10, 0, 0x89, 0x07, 0x08, 0x01})}));
}

// The result is that of the register writes, the transfer and the restore
// together; the registers are restored whatever failed.
TEST_F(Sequences, RawAccessFailsWhenAnyStepFailsAndAlwaysRestores) {
  // Address 0, page value 0 and the read direction give 0x80 in byte 9: the raw flag alone.
  const Bytes transfer = cdb({0xEE, 0x95, 0, 0, 0, 0, 0x89, 0, 0x08, 0x80, 0x00, 0x01});
  const std::vector<Bytes> full = {register_read(0x28, 0x09),
                                   register_write(0x28, 0x09),
                                   register_read(0x26, 0x08),
                                   register_write(0x26, 0x08),
                                   transfer,
                                   register_write(0x28, 0x09),
                                   register_write(0x26, 0x08)};
  struct Case {
    const char* name;
    size_t failing_command;  // position in the full sequence
    std::vector<Bytes> sent;
  };
  // A failed register write skips what follows it but not the restores. When the ECC write fails,
  // the transfer is dropped. When the scrambler write fails, only the encryption register is put
  // back, since the ECC register was never touched.
  const Case cases[] = {
      {"the CIS transfer", 4, full},
      {"the ECC register write", 3, {full[0], full[1], full[2], full[3], full[5], full[6]}},
      {"the scrambler write", 1, {full[0], full[1], full[5]}},
      {"the last restore", 6, full},
  };
  answer_registers(0x03, 0x05);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.target->sent.clear();
    // The hook sees sent already holding the current command, so a size of failing_command + 1
    // picks the command at that position.
    drive_.target->on_command = [&](const test::SentCommand&, std::span<uint8_t>) {
      if (drive_.target->sent.size() == c.failing_command + 1)
        drive_.target->replies.push_back(check_condition());
    };
    Bytes page(4096);
    EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 1, 0, 0, tag('C', 'I', 'S'), 0, 0, page.size(),
                                     page.data()),
              0);
    EXPECT_EQ(sent_blocks(), c.sent);
    // The last writes put back what was read.
    const auto data = written();
    // The restores go encryption first, then ECC. So the last write is the ECC value 0x05, unless
    // only the encryption register was restored.
    const Bytes last = c.failing_command == 1 ? Bytes{0x03} : Bytes{0x05};
    EXPECT_EQ(data.back(), last);
  }
}

// A read of 0xFF counts as a failed encryption read. After ten such reads nothing has been
// written, so nothing is restored.
TEST_F(Sequences, EncryptionRegisterThatReadsFFGivesUpAfterTenReads) {
  answer_registers(0xFF, 0x05);
  Bytes page(4096);
  EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 1, 0, 0, tag('C', 'I', 'S'), 0, 0, page.size(),
                                   page.data()),
            0);
  EXPECT_EQ(sent_blocks(), std::vector<Bytes>(10, register_read(0x28, 0x09)));
  Lines expected(10, " Retry Read Encryption Register2");
  expected.push_back(" ReadWriteBlock Retry Over!!");
  EXPECT_EQ(drive_.trace.debug_lines(), expected);
}

// The scrambler was already switched off when the ECC register fails: it is
// switched back on before giving up.
TEST_F(Sequences, EccRegisterThatFailsGivesUpWithTheScramblerRestored) {
  answer_registers(0x03, 0x05);
  drive_.target->on_command = [&](const test::SentCommand& sent, std::span<uint8_t>) {
    if (sent.cdb[1] == 0x01 && sent.cdb[4] == 0x26)
      drive_.target->replies.push_back(check_condition());
  };
  Bytes page(4096);
  EXPECT_EQ(ctrl2_->ReadWriteBlock(table(), 1, 1, 0, 0, tag('C', 'I', 'S'), 0, 0, page.size(),
                                   page.data()),
            0);
  std::vector<Bytes> expected{register_read(0x28, 0x09), register_write(0x28, 0x09)};
  // Every ECC read fails. After ten tries only the scrambler register is written back, with the
  // 0x03 it held.
  expected.insert(expected.end(), 10, register_read(0x26, 0x08));
  expected.push_back(register_write(0x28, 0x09));
  EXPECT_EQ(sent_blocks(), expected);
  EXPECT_EQ(written(), (std::vector<Bytes>{{0x02}, {0x03}}));
  Lines traces(10, " Retry Read ECC Setting Register2");
  traces.push_back(" ReadWriteBlock Retry Over!!");
  EXPECT_EQ(drive_.trace.debug_lines(), traces);
}

// Three failures are queued but only two commands go out. The register access makes two attempts,
// with 20 ms of sleep across them.
TEST_F(Sequences, XdataTriesTwiceThenGivesUp) {
  drive_.target->replies = {check_condition(), check_condition(), check_condition()};
  uint8_t value = 0;
  EXPECT_EQ(ctrl2_->ReadWriteXdata(table(), 1, 1, 0x2809, 1, &value), 0);
  EXPECT_EQ(drive_.target->sent.size(), 2u);
  EXPECT_EQ(drive_.trace.debug_lines(),
            (Lines{" Retry ReadWriteXdata[0x2809]", " Retry ReadWriteXdata[0x2809]"}));
  EXPECT_EQ(drive_.clock.slept_ms(), 20u);
}

TEST_F(Sequences, XdataSecondTrySucceeds) {
  drive_.target->replies = {check_condition()};
  uint8_t value = 0x42;
  // Direction 0 writes, and the retried command carries the caller's byte again.
  EXPECT_EQ(ctrl2_->ReadWriteXdata(table(), 1, 0, 0x2311, 1, &value), 1);
  ASSERT_EQ(drive_.target->sent.size(), 2u);
  EXPECT_EQ(drive_.target->sent[1].data, Bytes{0x42});
  EXPECT_EQ(drive_.trace.debug_lines(), Lines{" Retry ReadWriteXdata[0x2311]"});
}

// The bridge's configuration page and firmware area as the drive answers
// them: power information byte 3 is 7, the page is `page`.
class BridgeChange : public Sequences {
 protected:
  BridgeChange() {
    // Byte 1 of 0x8B is the power information, and 0x80 with byte 6 of 0x80 is the configuration
    // page. Other reads, the firmware pieces among them, get the default pattern.
    drive_.target->answer = [this](const test::SentCommand& sent, std::span<uint8_t> data) {
      if (sent.cdb[1] == 0x8B)
        std::copy(power_.begin(), power_.end(), data.begin());
      if (sent.cdb[1] == 0x80 && sent.cdb[6] == 0x80)
        std::copy(page_.begin(), page_.end(), data.begin());
    };
  }

  // Sixteen commands: the power read, six 4096-byte firmware reads stepping the address high byte
  // by 0x10, the 256-byte page read, the live setting write, then the pieces and the page written
  // back. Reads carry 1 in byte 11 and writes 0x02 in byte 14.
  std::vector<Bytes> expected_blocks(Bytes power_write) const {
    std::vector<Bytes> blocks{cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x01, 0x00, 0x04})};
    for (uint8_t piece = 0; piece < 6; ++piece)
      blocks.push_back(cdb({0xEE, 0x80, 0, 0, static_cast<uint8_t>(piece * 0x10), 0, 0x81, 0x10,
                            0x00, 0, 0, 0x01, 0, 0}));
    blocks.push_back(cdb({0xEE, 0x80, 0, 0, 0, 0, 0x80, 0x01, 0x00, 0, 0, 0x01, 0x07, 0}));
    blocks.push_back(power_write);
    for (uint8_t piece = 0; piece < 6; ++piece)
      blocks.push_back(cdb({0xEE, 0x80, 0, 0, static_cast<uint8_t>(piece * 0x10), 0, 0x81, 0x10,
                            0x00, 0, 0, 0, 0, 0, 0x02}));
    blocks.push_back(cdb({0xEE, 0x80, 0, 0, 0, 0, 0x80, 0x01, 0x00, 0, 0, 0, 0x07, 0, 0x02}));
    return blocks;
  }

  const Bytes& written_page() const { return drive_.target->sent.back().data; }

  // Sums the page as big-endian 16-bit words, wrapping at 0x10000, and a sealed page sums to 0.
  // For example, a zero page with byte 0xF9 set sums to 0x0001, and the checksum FFFF brings that
  // to 0x10000, which wraps to 0.
  static uint16_t word_sum(const Bytes& page) {
    uint16_t sum = 0;
    for (size_t i = 0; i < page.size(); i += 2)
      sum = static_cast<uint16_t>(sum + (page[i] << 8 | page[i + 1]));
    return sum;
  }

  // Byte 3 of the power information, 7, is what reaches byte 12 of both page commands.
  Bytes power_{0x01, 0x00, 0x00, 0x07};
  Bytes page_ = Bytes(256, 0);
};

TEST_F(BridgeChange, EnableSuspendWritesTheFirmwareAreaBackAndASealedPage) {
  EXPECT_EQ(ctrl_->EnableDisableSuspned_USD(table(), 1, 1), 1);
  // Enabling writes 0x02 to byte 6 of the live setting command.
  EXPECT_EQ(sent_blocks(), expected_blocks(cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x02})));
  const auto data = written();
  ASSERT_EQ(data.size(), 7u);
  for (size_t piece = 0; piece < 6; ++piece)
    EXPECT_EQ(data[piece], test::pattern(4096)) << "piece " << piece << " as it was read";
  // A page of zeros with the switch on gets the checksum FF FF.
  Bytes expected(256, 0);
  expected[0] = 0xFF;
  expected[1] = 0xFF;
  expected[0xF9] = 1;
  EXPECT_EQ(written_page(), expected);
  EXPECT_EQ(drive_.trace.debug_lines(),
            (Lines{" USDPowerRead()", "EnableSuspned_USD()", " USDPowerWrite()"}));
}

// Disabling sends 0x03 and clears the switch at 0xF9. It keeps every other byte, such as the 0x12
// at 0x10, and recomputes the checksum.
TEST_F(BridgeChange, DisableSuspendClearsTheSwitch) {
  page_[0x10] = 0x12;
  page_[0xF9] = 1;
  EXPECT_EQ(ctrl_->EnableDisableSuspned_USD(table(), 1, 0), 1);
  EXPECT_EQ(sent_blocks(), expected_blocks(cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x03})));
  EXPECT_EQ(written_page()[0xF9], 0);
  EXPECT_EQ(written_page()[0x10], 0x12);
  EXPECT_EQ(word_sum(written_page()), 0);
  EXPECT_EQ(drive_.trace.debug_lines(),
            (Lines{" USDPowerRead()", "DisableSuspned_USD()", " USDPowerWrite()"}));
}

TEST_F(BridgeChange, SetTimerStoresTheValueHighByteFirst) {
  page_ = test::pattern(256);  // a stale checksum is replaced
  // 300 is 0x012C. It goes high byte first into bytes 11-12 of the live command and into page
  // bytes 0xFA-0xFB.
  EXPECT_EQ(ctrl_->SetTimer_USD(table(), 1, 300), 1);
  EXPECT_EQ(sent_blocks(),
            expected_blocks(cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0x01, 0x2C})));
  EXPECT_EQ(written_page()[0xFA], 0x01);
  EXPECT_EQ(written_page()[0xFB], 0x2C);
  EXPECT_EQ(word_sum(written_page()), 0);
  EXPECT_TRUE(std::equal(page_.begin() + 2, page_.begin() + 0xFA, written_page().begin() + 2));
  EXPECT_EQ(drive_.trace.debug_lines(),
            (Lines{" USDPowerRead()", "SetTimer_USD()", " USDPowerWrite()"}));
}

// Any failed write fails the change; the later writes are still sent.
TEST_F(BridgeChange, AnyFailedWriteFailsTheChange) {
  // Positions: 8 the live setting, 9-14 the firmware pieces, 15 the page.
  for (const size_t failing : {8u, 9u, 12u, 15u}) {
    // Whichever write fails, all sixteen commands are still sent and the call returns 0.
    SCOPED_TRACE(failing);
    drive_.target->sent.clear();
    drive_.target->on_command = [&](const test::SentCommand&, std::span<uint8_t>) {
      if (drive_.target->sent.size() == failing + 1)
        drive_.target->replies.push_back(check_condition());
    };
    EXPECT_EQ(ctrl_->SetTimer_USD(table(), 1, 5), 0);
    EXPECT_EQ(drive_.target->sent.size(), 16u);
  }
}

// Nothing that was not read whole is ever written back: a failed read of a
// firmware piece or of the page stops the change before its first write.
TEST_F(BridgeChange, AFailedReadStopsBeforeAnyWrite) {
  // The change stops at the failed read. The command count equals the read's position plus one, no
  // data is written, and the trace holds only the power read.
  for (const size_t failing : {1u, 4u, 6u, 7u}) {  // firmware pieces 0, 3, 5; the page
    SCOPED_TRACE(failing);
    drive_.target->sent.clear();
    drive_.trace.clear();
    drive_.target->on_command = [&](const test::SentCommand&, std::span<uint8_t>) {
      if (drive_.target->sent.size() == failing + 1)
        drive_.target->replies.push_back(check_condition());
    };
    EXPECT_EQ(ctrl_->EnableDisableSuspned_USD(table(), 1, 1), 0);
    EXPECT_EQ(drive_.target->sent.size(), failing + 1);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(drive_.trace.debug_lines(), Lines{" USDPowerRead()"});
  }
}

// The power information only chooses C12; without it the change goes on
// with C12 0 for both page commands.
TEST_F(BridgeChange, FailedPowerInformationLeavesC12Zero) {
  // Only the power read fails, yet all sixteen commands go out and the change succeeds.
  drive_.target->replies = {check_condition()};
  EXPECT_EQ(ctrl_->SetTimer_USD(table(), 1, 300), 1);
  ASSERT_EQ(drive_.target->sent.size(), 16u);
  // Positions 7 and 15 are the page read and the page write.
  EXPECT_EQ(drive_.target->sent[7].cdb[12], 0);
  EXPECT_EQ(drive_.target->sent[15].cdb[12], 0);
}

}  // namespace
