/*
 * Checks CVCommCMDControl's vendor commands against a simulated drive. vendor_cases() holds one
 * VendorCase per command form: the call, the request it must produce (a 16-byte block padded by
 * cdb(), direction, length, path, target, LUN and whether it presets the status byte), its debug
 * lines and the sleep it must record. EachCommandAsItTravels walks that table checking the
 * request, the data moved and the trace. StatusPresetFailsACommandWithoutStatus walks it again to
 * see which commands a status-less reply fails. The remaining tests check the debug lines of
 * failures and that refused transfers send nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "component/commands/cvcomm_cmd_control.h"
#include "tests/component/commands/command_expectations.h"

namespace {

using osprey::commands::CVCommCMDControl;

using platform::scsi::Direction;
using platform::scsi::Handle;
using test::Expected;
using Lines = std::vector<std::string>;

// Short names for the three directions used throughout the tables below.
constexpr Direction kIn = Direction::kIn;
constexpr Direction kOut = Direction::kOut;
constexpr Direction kNone = Direction::kNone;

// Copies sizeof(TestCommandBlock) bytes from the list, so the list must hold at least that many;
// both lists below give twenty.
TestCommandBlock test_block(std::initializer_list<uint8_t> bytes) {
  TestCommandBlock block;
  std::memcpy(&block, std::data(bytes), sizeof(block));
  return block;
}

// Every field at a distinct place: C0-C1 EE 08, value 0x01020304, C6 0x66,
// length 512, C10 0x10, C9 0x09, C11-C15 0x11..0x15; the unused bytes are
// set too, and must not travel.
const TestCommandBlock kTestBlock =
    test_block({0xEE, 0x08, 0xAA, 0xBB, 0x04, 0x03, 0x02, 0x01, 0x66, 0x99,
                0x00, 0x02, 0x10, 0x09, 0x11, 0x12, 0x13, 0x14, 0x15, 0x77});
// The block stores the value and length lowest byte first, and they travel highest byte first.
// Bytes 04 03 02 01 become C2-C5 01 02 03 04, and bytes 00 02 give length 0x0200 = 512, sent as
// C7-C8 02 00, which is the length Expected uses below.
const std::vector<uint8_t> kTestCdb = {0xEE, 0x08, 0x01, 0x02, 0x03, 0x04, 0x66, 0x02,
                                       0x00, 0x09, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
// ATA PASS-THROUGH (12), IDENTIFY DEVICE.
const TestCommandBlock kAtaIdentify = test_block(
    {0xA1, 0x08, 0, 0, 0x00, 0x00, 0x00, 0x0D, 0, 0, 0xA0, 0x00, 0, 0xEC, 0, 0, 0, 0, 0, 0});

using Call = std::function<int(CVCommCMDControl&, Handle, uint8_t*)>;

// Expected carries the request, traces the exact debug lines, and slept_ms the sleep the simulated
// clock must record: 10 ms for the commands that wait, 0 otherwise.
struct VendorCase {
  const char* name;
  Call call;
  Expected expected;
  Lines traces;
  uint32_t slept_ms = 0;
};

// Pads to the 16 bytes every vendor block carries, so a case lists only the bytes up to its last
// nonzero one.
std::vector<uint8_t> cdb(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> block(bytes);
  block.resize(16);
  return block;
}

// A function-local static builds the table once, on first use, and both table-walking tests share
// it.
const std::vector<VendorCase>& vendor_cases() {
  // The cases share a layout: C0-C1 opcode and sub-code, C2-C5 address highest byte first, C6 the
  // first argument, and C7-C8 a length or sector count. ATACommandRead copies its block the way
  // TestCommandRead does, so kAtaIdentify's 0x0D at byte 7 lands in C2, 0xA0 in C8 and 0xEC in C9.
  // Its transfer length, 512, comes from the argument.
  static const std::vector<VendorCase> cases = {
      {"RegisterRead",
       [](auto& c, Handle h, uint8_t* b) { return c.RegisterRead(h, 4, 2, 3, 0x2809, 1, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x28, 0x09, 0x04, 0x00, 0x01}), kIn, 1, 3, 2, 3, 0, 1},
       {}},
      {"RegisterWrite",
       [](auto& c, Handle h, uint8_t* b) { return c.RegisterWrite(h, 5, 2, 3, 0x2608, 2, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x26, 0x08, 0x05, 0x00, 0x02}), kOut, 2, 3, 2, 3, 0, 1},
       {}},
      {"ConfigureLUNRead",
       [](auto& c, Handle h, uint8_t* b) {
         // ConfigureLUNRead sends the length in bytes for mode 0x12, so 16 gives C8 0x10. For mode
         // 0x28 it sends 512-byte sectors instead, so 4096 gives 8.
         return c.ConfigureLUNRead(h, 0x12, 2, 3, 0x01020304, 16, b);
       },
       {cdb({0xEE, 0x02, 1, 2, 3, 4, 0x12, 0x00, 0x10}), kIn, 16, 3, 2, 3, 0, 1},
       {" ConfigureLUNRead()"}},
      {"ConfigureLUNRead in sectors moves every byte",
       [](auto& c, Handle h, uint8_t* b) { return c.ConfigureLUNRead(h, 0x28, 2, 3, 0, 4096, b); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x28, 0x00, 0x08}), kIn, 4096, 3, 2, 3, 0, 1},
       {" ConfigureLUNRead()"}},
      {"ConfigureLUNRead sector count keeps seven bits",
       [](auto& c, Handle h, uint8_t* b) {
         // 65535 bytes give 127 sectors, 0x7F, with the remainder dropped, yet all 65535 bytes
         // still move.
         return c.ConfigureLUNRead(h, 0x28, 2, 3, 0, 65535, b);
       },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x28, 0x00, 0x7F}), kIn, 65535, 3, 2, 3, 0, 1},
       {" ConfigureLUNRead()"}},
      {"ConfigureLUNWrite in sectors",
       [](auto& c, Handle h, uint8_t* b) {
         // Writes in mode 0x2A count sectors too, so 1024 gives 2.
         return c.ConfigureLUNWrite(h, 0x2A, 2, 3, 0x10, 1024, b);
       },
       {cdb({0xEE, 0x02, 0, 0, 0, 0x10, 0x2A, 0x00, 0x02}), kOut, 1024, 3, 2, 3, 0, 1},
       {" ConfigureLUNWrite()"}},
      {"ConfigureLUNWrite without data",
       [](auto& c, Handle h, uint8_t*) { return c.ConfigureLUNWrite(h, 1, 0, 0, 0, 0, nullptr); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x01}), kNone, 0, 3, 0, 0, 0, 1},
       {" ConfigureLUNWrite()"}},
      {"LUNCONFIGRead",
       [](auto& c, Handle h, uint8_t* b) { return c.LUNCONFIGRead(h, 0x85, 0x11, 2, 3, 1, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x85, 0x00, 0x01, 0, 0, 0x11}), kIn, 1, 3, 2, 3},
       {" LUNCONFIGRead()"}},
      {"LUNCONFIGWrite without data",
       [](auto& c, Handle h, uint8_t*) {
         // Without data the request carries no direction. The second argument goes to C11: 0x01
         // here, 0x11 in the read.
         return c.LUNCONFIGWrite(h, 0x84, 0x01, 2, 3, 0, nullptr);
       },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x84, 0, 0, 0, 0, 0x01}), kNone, 0, 3, 2, 3},
       {" LUNCONFIGWrite()"}},
      {"LUNCONFIGWrite with data",
       [](auto& c, Handle h, uint8_t* b) { return c.LUNCONFIGWrite(h, 0x81, 0, 2, 3, 48, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x81, 0, 48}), kOut, 48, 3, 2, 3},
       {" LUNCONFIGWrite()"}},
      {"SecurityConfigRead",
       [](auto& c, Handle h, uint8_t* b) {
         // A length over 255 fills both C7 and C8, so 511 is 01 FF.
         return c.SecurityConfigRead(h, 0x86, 0, 2, 3, 511, b);
       },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x86, 0x01, 0xFF}), kIn, 511, 3, 2, 3},
       {" SecurityConfigRead()"}},
      {"SecurityConfigWrite",
       [](auto& c, Handle h, uint8_t* b) {
         return c.SecurityConfigWrite(h, 0x85, 0x22, 2, 3, 511, b);
       },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x85, 0x01, 0xFF, 0, 0, 0x22}), kOut, 511, 3, 2, 3},
       {" SecurityConfigWrite()"}},
      {"CacheClear",
       [](auto& c, Handle h, uint8_t*) { return c.CacheClear(h, 2, 3); },
       {cdb({0xEE, 0x6F}), kNone, 0, 10, 2, 3},
       {" CacheClear()"}},
      {"USDAccessRead",
       [](auto& c, Handle h, uint8_t* b) {
         // USDAccess puts its length in C7-C8 as bytes (256 is 01 00, 4096 is 10 00), the second
         // argument in C11 and the last two in C12 and C13.
         return c.USDAccessRead(h, 0x80, 1, 2, 3, 0x1000, 256, b, 0x44, 0x55);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x10, 0, 0x80, 0x01, 0x00, 0, 0, 0x01, 0x44, 0x55}), kIn, 256, 3, 2,
        3, 0, 1},
       {}},
      {"USDAccessWrite",
       [](auto& c, Handle h, uint8_t* b) {
         // Only the write forms set C14 to 0x02, with or without data.
         return c.USDAccessWrite(h, 0x81, 0, 2, 3, 0x5000, 4096, b, 0, 7);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x50, 0, 0x81, 0x10, 0x00, 0, 0, 0, 0, 0x07, 0x02}), kOut, 4096, 3,
        2, 3, 0, 1},
       {}},
      {"USDAccessWrite without data",
       [](auto& c, Handle h, uint8_t*) {
         return c.USDAccessWrite(h, 0x83, 0x09, 0, 0, 0, 0, nullptr, 0, 0);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x83, 0, 0, 0, 0, 0x09, 0, 0, 0x02}), kNone, 0, 3, 0, 0, 0, 1},
       {}},
      {"USDPowerRead",
       [](auto& c, Handle h, uint8_t* b) { return c.USDPowerRead(h, 1, 0x0A, 0x0B, 2, 3, 4, b); },
       {cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0, 0, 0x0A, 0x0B}), kIn, 4, 3, 2, 3},
       {" USDPowerRead()"}},
      {"USDPowerWrite without data",
       [](auto& c, Handle h, uint8_t*) {
         // With zero length the request carries no direction, and the last three values still fill
         // C11, C12 and C8.
         return c.USDPowerWrite(h, 4, 0x01, 0x2C, 2, 3, 0, nullptr);
       },
       {cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0x01, 0x2C}), kNone, 0, 3, 2, 3},
       {" USDPowerWrite()"}},
      {"ISPAccessWrite mode 0x81 marks C8 whatever the length",
       [](auto& c, Handle h, uint8_t* b) {
         // Mode 0x81 writes C8 = 8 even for 100 bytes. Another mode leaves C7-C8 zero and, without
         // data, sends no direction.
         return c.ISPAccessWrite(h, 0x81, 2, 3, 0x00010203, 100, b);
       },
       {cdb({0xEE, 0x9F, 0x00, 0x01, 0x02, 0x03, 0x81, 0x00, 0x08}), kOut, 100, 3, 2, 3},
       {" ISPAccessWrite()"}},
      {"ISPAccessWrite other mode without data",
       [](auto& c, Handle h, uint8_t*) { return c.ISPAccessWrite(h, 0x80, 2, 3, 0, 0, nullptr); },
       {cdb({0xEE, 0x9F, 0, 0, 0, 0, 0x80}), kNone, 0, 3, 2, 3},
       {" ISPAccessWrite()"}},
      {"ControlAccessRead flash id",
       [](auto& c, Handle h, uint8_t* b) {
         // In mode 0x82 C8 is 5 whatever the 64-byte length, while mode 0x8C leaves C7-C8 zero.
         return c.ControlAccessRead(h, 0x82, 0x07, 2, 3, 0, 64, b);
       },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x82, 0x00, 0x05, 0, 0, 0x07}), kIn, 64, 3, 2, 3, 0, 1},
       {}},
      {"ControlAccessRead other mode",
       [](auto& c, Handle h, uint8_t* b) {
         return c.ControlAccessRead(h, 0x8C, 0, 2, 3, 0x100, 64, b);
       },
       {cdb({0xEE, 0x90, 0, 0, 0x01, 0, 0x8C}), kIn, 64, 3, 2, 3, 0, 1},
       {}},
      {"ControlAccessWrite mode 0x81 in sectors",
       [](auto& c, Handle h, uint8_t* b) {
         // Mode 0x81 counts sectors, so 4096 gives 8, while mode 0x82 again writes 5.
         return c.ControlAccessWrite(h, 0x81, 0, 2, 3, 0x100, 4096, b);
       },
       {cdb({0xEE, 0x90, 0, 0, 0x01, 0x00, 0x81, 0x00, 0x08}), kOut, 4096, 3, 2, 3, 0, 1},
       {}},
      {"ControlAccessWrite mode 0x82",
       [](auto& c, Handle h, uint8_t* b) {
         return c.ControlAccessWrite(h, 0x82, 0, 2, 3, 0, 4096, b);
       },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x82, 0x00, 0x05}), kOut, 4096, 3, 2, 3, 0, 1},
       {}},
      {"ControlAccessWrite without data",
       [](auto& c, Handle h, uint8_t*) {
         // With no data and no length, the second argument still reaches C11.
         return c.ControlAccessWrite(h, 0x86, 0x01, 2, 3, 0, 0, nullptr);
       },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x86, 0, 0, 0, 0, 0x01}), kNone, 0, 3, 2, 3, 0, 1},
       {}},
      {"SpareAccessRead waits first",
       [](auto& c, Handle h, uint8_t* b) {
         // The read records 10 ms of sleep and the write form records none. Address 0x00ABCDEF
         // fills C2-C5, length 16 goes to C8 as bytes, and the next two arguments go to C9 and
         // C10.
         return c.SpareAccessRead(h, 0x88, 0x09, 0x0A, 2, 3, 0x00ABCDEF, 16, b);
       },
       {cdb({0xEE, 0x95, 0x00, 0xAB, 0xCD, 0xEF, 0x88, 0x00, 0x10, 0x09, 0x0A}), kIn, 16, 3, 2, 3, 0,
        1},
       {" SpareAccessRead()"},
       10},
      {"SpareAccessWrite",
       [](auto& c, Handle h, uint8_t* b) {
         return c.SpareAccessWrite(h, 0x8A, 0x09, 0x0A, 2, 3, 0x00ABCDEF, 16, b);
       },
       {cdb({0xEE, 0x95, 0x00, 0xAB, 0xCD, 0xEF, 0x8A, 0x00, 0x10, 0x09, 0x0A}), kOut, 16, 3, 2, 3,
        0, 1},
       {" SpareAccessWrite()"}},
      {"BlockAccessRead raw page sets C11",
       [](auto& c, Handle h, uint8_t* b) {
         // The third argument goes to C9. With 0x81 C11 is set to 1, and with 0x01 it is not. C8
         // counts sectors, so 4096 gives 8 and 65536 gives 0x80. Both reads record 10 ms of sleep.
         return c.BlockAccessRead(h, 0x89, 0x07, 0x81, 2, 3, 0x12345678, 4096, b);
       },
       {cdb({0xEE, 0x95, 0x12, 0x34, 0x56, 0x78, 0x89, 0x07, 0x08, 0x81, 0x00, 0x01}), kIn, 4096, 3,
        2, 3, 0, 1},
       {},
       10},
      {"BlockAccessRead ordinary page",
       [](auto& c, Handle h, uint8_t* b) {
         return c.BlockAccessRead(h, 0x89, 0x07, 0x01, 2, 3, 0x12345678, 65536, b);
       },
       {cdb({0xEE, 0x95, 0x12, 0x34, 0x56, 0x78, 0x89, 0x07, 0x80, 0x01}), kIn, 65536, 3, 2, 3, 0,
        1},
       {},
       10},
      {"BlockAccessWrite spare bytes lowest first",
       [](auto& c, Handle h, uint8_t* b) {
         // Spare values travel lowest byte first: 0x11223344 fills C10-C13 as 44 33 22 11, and
         // 0x5566 fills C14-C15 as 66 55. 8192 bytes give C8 0x10.
         return c.BlockAccessWrite(h, 0x8B, 7, 0x81, 0x11223344, 0x5566, 2, 3, 0x12345678, 8192, b);
       },
       {{0xEE, 0x95, 0x12, 0x34, 0x56, 0x78, 0x8B, 0x07, 0x10, 0x81, 0x44, 0x33, 0x22, 0x11, 0x66,
         0x55},
        kOut,
        8192,
        3,
        2,
        3,
        0,
        1},
       {}},
      {"BlockOperation",
       [](auto& c, Handle h, uint8_t* b) { return c.BlockOperation(h, 0x8E, 2, 3, 0x100, 1, b); },
       {cdb({0xEE, 0x95, 0, 0, 0x01, 0x00, 0x8E}), kIn, 1, 3, 2, 3, 0, 1},
       {}},
      {"WordAccessRead divides the address",
       [](auto& c, Handle h, uint8_t* b) {
         // The address is divided by the last argument before it travels, so 0x1000 / 2 = 0x0800
         // goes in C4-C5. 1024 bytes give C8 2 sectors.
         return c.WordAccessRead(h, 0x01, 0x02, 0x81, 2, 3, 0x1000, 1024, b, 2);
       },
       {cdb({0xEE, 0x65, 0, 0, 0x08, 0x00, 0x01, 0x02, 0x02, 0x81, 0x00, 0x01}), kIn, 1024, 3, 2, 3},
       {}},
      {"WordAccessRead keeps 16 bits of the word address",
       [](auto& c, Handle h, uint8_t* b) {
         // Only 16 bits of the word address travel, so 0x123456 / 1 sends 0x3456.
         return c.WordAccessRead(h, 0x01, 0x02, 0x01, 2, 3, 0x123456, 512, b, 1);
       },
       {cdb({0xEE, 0x65, 0, 0, 0x34, 0x56, 0x01, 0x02, 0x01, 0x01}), kIn, 512, 3, 2, 3},
       {}},
      {"WordAccessWrite",
       [](auto& c, Handle h, uint8_t* b) {
         // 0x2000 / 4 = 0x0800, and the spare values follow the same lowest-first order as
         // BlockAccessWrite.
         return c.WordAccessWrite(h, 0x03, 0x04, 0x05, 0xAABBCCDD, 0xEEFF, 2, 3, 0x2000, 512, b, 4);
       },
       {{0xEE, 0x65, 0, 0, 0x08, 0x00, 0x03, 0x04, 0x01, 0x05, 0xDD, 0xCC, 0xBB, 0xAA, 0xFF, 0xEE},
        kOut,
        512,
        3,
        2,
        3},
       {}},
      {"BlockMarkRead",
       [](auto& c, Handle h, uint8_t* b) {
         // C8 comes from the argument after the length, not from the length itself: BlockMarkWrite
         // sends 0x01 there with length 0. The next two arguments go to C11 and C12.
         return c.BlockMarkRead(h, 0x70, 2, 3, 0x100, 1, 0x01, 0x70, 0x02, b);
       },
       {cdb({0xEE, 0x50, 0, 0, 0x01, 0x00, 0x70, 0x00, 0x01, 0, 0, 0x70, 0x02}), kIn, 1, 3, 2, 3},
       {" BlockMarkRead()"}},
      {"BlockMarkWrite is a data-in command",
       [](auto& c, Handle h, uint8_t*) {
         // Even with no data, the write is built as data-in of length zero.
         return c.BlockMarkWrite(h, 0x80, 2, 3, 0x100, 0, 0x01, 0x02, 0x03, nullptr);
       },
       {cdb({0xEE, 0x50, 0, 0, 0x01, 0x00, 0x80, 0x00, 0x01, 0, 0, 0x02, 0x03}), kIn, 0, 3, 2, 3},
       {" BlockMarkWrite()"}},
      {"BlockStatusRead",
       [](auto& c, Handle h, uint8_t* b) {
         // Here the length travels as bytes, 512 as 02 00, and the four trailing values fill C9 to
         // C12.
         return c.BlockStatusRead(h, 0, 2, 3, 0x200, 512, 1, 2, 3, 4, b);
       },
       {cdb({0xEE, 0x51, 0, 0, 0x02, 0x00, 0x00, 0x02, 0x00, 1, 2, 3, 4}), kIn, 512, 30, 2, 3, 0,
        1},
       {},
       10},
      {"FlashTestRead places CE and CH in C2",
       [](auto& c, Handle h, uint8_t* b) {
         // The third and fourth arguments share C2 as its high and low nibble, so 2 and 1 give
         // 0x21. 0x05 goes to C3 and 0x0123 to C4-C5, and the request goes to path, target and LUN
         // 0.
         return c.FlashTestRead(h, 0x10, 2, 1, 0x0123, 0x05, 2048, b);
       },
       {cdb({0xEE, 0xF8, 0x21, 0x05, 0x01, 0x23, 0x10}), kIn, 2048, 30, 0, 0, 0, 1},
       {},
       10},
      {"SetThreeSLCVB",
       [](auto& c, Handle h, uint8_t*) { return c.SetThreeSLCVB(h, 0x33); },
       {cdb({0xEE, 0xF8, 0, 0, 0, 0, 0x33}), kIn, 0, 30, 0, 0, 0, 1},
       {"Set Three SLC VB"},
       10},
      {"CopySLCToTLC",
       [](auto& c, Handle h, uint8_t*) { return c.CopySLCToTLC(h, 0x44, 9, 9, 0x0456, 0x07, 0x0789); },
       {cdb({0xEE, 0xF8, 0x00, 0x07, 0x04, 0x56, 0x44, 0x07, 0x89}), kIn, 0, 30, 0, 0, 0, 1},
       {"Copy SLC to TLC: BlockAddr=0x00000456"},
       10},
      {"FillMainFIFO",
       [](auto& c, Handle h, uint8_t* b) { return c.FillMainFIFO(h, 0x55, 32768, b); },
       {cdb({0xEE, 0xF8, 0, 0, 0, 0, 0x55}), kOut, 32768, 3, 0, 0, 0, 1},
       {"Fill Main FIFO"}},
      {"MLCVBWrite",
       [](auto& c, Handle h, uint8_t*) { return c.MLCVBWrite(h, 0x66, 0x0321, 0x0654); },
       {cdb({0xEE, 0xF8, 0, 0, 0x03, 0x21, 0x66, 0x06, 0x54}), kOut, 0, 6, 0, 0, 0, 1},
       {"MLCVBWrite: BlockAddr=0x00000321"}},
      {"TestCommandRead takes its block from the test block",
       [](auto& c, Handle h, uint8_t* b) { return c.TestCommandRead(h, 2, 3, kTestBlock, b); },
       {kTestCdb, kIn, 512, 3, 2, 3},
       {" TestCommandRead()"}},
      {"TestCommandWrite",
       [](auto& c, Handle h, uint8_t* b) { return c.TestCommandWrite(h, 2, 3, kTestBlock, b); },
       {kTestCdb, kOut, 512, 3, 2, 3},
       {" TestCommandWrite()"}},
      {"ATACommandRead",
       [](auto& c, Handle h, uint8_t* b) { return c.ATACommandRead(h, 2, 3, kAtaIdentify, 512, b); },
       {cdb({0xA1, 0x08, 0x0D, 0, 0, 0, 0, 0, 0xA0, 0xEC}), kIn, 512, 3, 2, 3},
       {"ATACommandRead()"}},
  };
  return cases;
}

// Data-out buffers get known input bytes to compare with what the target received. Other
// directions get zeros, with length 0 for commands that carry no data.
std::vector<uint8_t> buffer_for(const Expected& expected) {
  return expected.direction == kOut ? test::input_bytes(expected.length)
                                    : std::vector<uint8_t>(expected.length);
}

// The capture exists before the control, so it sees the constructor's line.
TEST(CVCommCMDControl, ConstructionTrace) {
  platform::trace::Capture trace;
  CVCommCMDControl control;
  EXPECT_EQ(trace.debug_lines(), Lines{"Create CVCommCMDControl class"});
}

TEST(CVCommCMDControl, EachCommandAsItTravels) {
  for (const VendorCase& c : vendor_cases()) {
    SCOPED_TRACE(c.name);
    test::SimulatedDrive drive;
    CVCommCMDControl control;
    // Clearing drops whatever the drive traced while being set up.
    drive.trace.clear();
    // Exactly the command's length, so the sanitizer build sees any stray byte.
    std::vector<uint8_t> buffer = buffer_for(c.expected);
    // ASSERT ends the case early, since the checks below read the last request.
    ASSERT_EQ(c.call(control, drive.handle(), buffer.data()), 1);
    ASSERT_EQ(drive.backend->requests.size(), 1u);
    test::expect_request(drive.last_request(), c.expected);
    if (c.expected.direction == kIn) {
      EXPECT_EQ(buffer, test::pattern(c.expected.length));
    } else if (c.expected.direction == kOut) {
      EXPECT_EQ(drive.last_command().data, buffer);
    }
    EXPECT_EQ(drive.trace.debug_lines(), c.traces);
    // slept_ms() reads the waits recorded on the simulated clock; only the cases that set 10
    // expect any.
    EXPECT_EQ(drive.clock.slept_ms(), c.slept_ms);
  }
}

// A request that the system completes without writing a status fails only
// the commands that preset the status byte.
TEST(CVCommCMDControl, StatusPresetFailsACommandWithoutStatus) {
  for (const VendorCase& c : vendor_cases()) {
    SCOPED_TRACE(c.name);
    test::SimulatedDrive drive;
    CVCommCMDControl control;
    // A kNoStatus reply completes the request without writing a status. The expected result is 0
    // where the case's Expected sets status_preset, and 1 elsewhere.
    drive.target->replies.push_back(test::reply_with(sim::ScsiHostResult::kNoStatus, 0));
    std::vector<uint8_t> buffer = buffer_for(c.expected);
    EXPECT_EQ(c.call(control, drive.handle(), buffer.data()), c.expected.status_preset ? 0 : 1);
  }
}

// The debug lines one command must trace when its request fails and when it completes with CHECK
// CONDITION.
struct FailureCase {
  const char* name;
  Call call;
  Lines on_request_failure;  // the request timed out
  Lines on_status_failure;   // CHECK CONDITION
};

// Error codes are traced in hex: ETIMEDOUT, 110 on Linux, shows as 6e, 6E or 0x6e, and a check
// condition leaves the code at 0. The formats differ per command: BlockAccessRead and
// WordAccessRead trace only on a failed request, while the write forms add a code line in both
// cases.
TEST(CVCommCMDControl, FailureTraces) {
  // ETIMEDOUT is the last error of a timed-out request.
  const std::vector<FailureCase> cases = {
      {"BlockStatusRead",
       [](auto& c, Handle h, uint8_t* b) {
         return c.BlockStatusRead(h, 0, 0, 0, 0, 1, 0, 0, 0, 0, b);
       },
       {"status err", "SCSI status err", "ErrorCode=6e"},
       {"SCSI status err", "ErrorCode=0"}},
      {"FlashTestRead",
       [](auto& c, Handle h, uint8_t* b) { return c.FlashTestRead(h, 0, 0, 0, 0, 0, 1, b); },
       {"status err", "SCSI status err", "ErrorCode=6e"},
       {"SCSI status err", "ErrorCode=0"}},
      {"SetThreeSLCVB",
       [](auto& c, Handle h, uint8_t*) { return c.SetThreeSLCVB(h, 0); },
       {"Set Three SLC VB", "status err", "SCSI status err", "ErrorCode=6e"},
       {"Set Three SLC VB", "SCSI status err", "ErrorCode=0"}},
      {"CopySLCToTLC",
       [](auto& c, Handle h, uint8_t*) { return c.CopySLCToTLC(h, 0, 0, 0, 0x12, 0, 0); },
       {"Copy SLC to TLC: BlockAddr=0x00000012", "status err", "SCSI status err", "ErrorCode=6e"},
       {"Copy SLC to TLC: BlockAddr=0x00000012", "SCSI status err", "ErrorCode=0"}},
      {"FillMainFIFO",
       [](auto& c, Handle h, uint8_t* b) { return c.FillMainFIFO(h, 0, 32768, b); },
       {"Fill Main FIFO", "  FMF_ERR", "  FMF_SCSI_ERR", "  ErrorCode = 0x6e"},
       {"Fill Main FIFO", "  FMF_SCSI_ERR", "  ErrorCode = 0x0"}},
      {"MLCVBWrite",
       [](auto& c, Handle h, uint8_t*) { return c.MLCVBWrite(h, 0, 0xABCD, 0); },
       {"MLCVBWrite: BlockAddr=0x0000ABCD", "  MVW_ERR", "  MVW_SCSI_ERR", "  ErrorCode = 0x6e"},
       {"MLCVBWrite: BlockAddr=0x0000ABCD", "  MVW_SCSI_ERR", "  ErrorCode = 0x0"}},
      {"ControlAccessRead",
       [](auto& c, Handle h, uint8_t* b) { return c.ControlAccessRead(h, 0x85, 0, 0, 0, 0, 1, b); },
       {"Errorcode=6e"},
       {"Errorcode=0"}},
      {"BlockAccessRead",
       [](auto& c, Handle h, uint8_t* b) {
         return c.BlockAccessRead(h, 0x89, 0, 0, 0, 0, 0, 512, b);
       },
       {"BAR_ERR"},
       {}},
      {"BlockAccessWrite",
       [](auto& c, Handle h, uint8_t* b) {
         return c.BlockAccessWrite(h, 0x8B, 0, 0, 0, 0, 0, 0, 0, 512, b);
       },
       {" @@ BAW_ERR=6E", "BAW_ERR"},
       {" @@ BAW_ERR=0"}},
      {"BlockOperation",
       [](auto& c, Handle h, uint8_t* b) { return c.BlockOperation(h, 0x8E, 0, 0, 0, 1, b); },
       {" @@ BOR_ERR=6E"},
       {" @@ BOR_ERR=0"}},
      {"WordAccessRead",
       [](auto& c, Handle h, uint8_t* b) {
         return c.WordAccessRead(h, 0, 0, 0, 0, 0, 0, 512, b, 1);
       },
       {"WAR_ERR"},
       {}},
      {"WordAccessWrite",
       [](auto& c, Handle h, uint8_t* b) {
         return c.WordAccessWrite(h, 0, 0, 0, 0, 0, 0, 0, 0, 512, b, 1);
       },
       {" @@ WAW_ERR=6E", "WAW_ERR"},
       {" @@ WAW_ERR=0"}},
  };
  for (const FailureCase& c : cases) {
    // Each command runs once per failure kind, each time on a fresh drive and control.
    for (const bool request_fails : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (request_fails ? ": request" : ": status"));
      test::SimulatedDrive drive;
      CVCommCMDControl control;
      drive.trace.clear();
      drive.target->replies.push_back(request_fails
                                          ? test::reply_with(sim::ScsiHostResult::kTimedOut, 0)
                                          : test::reply_with(sim::ScsiHostResult::kOk, 0x02));
      // 32768 bytes of 0xEE cover FillMainFIFO's 32 KiB as well as the 1 or 512 bytes the other
      // commands use.
      std::vector<uint8_t> buffer(32768, 0xEE);
      EXPECT_EQ(c.call(control, drive.handle(), buffer.data()), 0);
      EXPECT_EQ(drive.trace.debug_lines(),
                request_fails ? c.on_request_failure : c.on_status_failure);
      // Nothing reaches the caller's buffer from a failed command.
      EXPECT_EQ(buffer, std::vector<uint8_t>(32768, 0xEE));
    }
  }
}

TEST(CVCommCMDControl, FillMainFifoTakesExactly32KiB) {
  // Any length other than 32768, including 0 and one byte either side, is refused before sending.
  // The trace then has the FMF_SCSI_ERR line but no ErrorCode line.
  for (const uint32_t length : {0u, 16384u, 32767u, 32769u}) {
    SCOPED_TRACE(length);
    test::SimulatedDrive drive;
    CVCommCMDControl control;
    drive.trace.clear();
    std::vector<uint8_t> data(length);
    EXPECT_EQ(control.FillMainFIFO(drive.handle(), 0x55, length, data.data()), 0);
    EXPECT_TRUE(drive.target->sent.empty());
    EXPECT_EQ(drive.trace.debug_lines(), (Lines{"Fill Main FIFO", "  FMF_SCSI_ERR"}));
  }
}

// Lengths the data area cannot hold, or a word address with no divisor, fail
// without a request and without touching the caller's buffer.
TEST(CVCommCMDControl, ImpossibleTransfersAreRefused) {
  test::SimulatedDrive drive;
  CVCommCMDControl control;
  drive.trace.clear();
  const Handle h = drive.handle();
  // 65537 bytes and 1 MiB both exceed the 65536 bytes one data area holds.
  for (const uint32_t length : {65537u, 1u << 20}) {
    SCOPED_TRACE(length);
    auto buffer = std::make_unique<uint8_t[]>(length);
    EXPECT_EQ(control.BlockAccessRead(h, 0x89, 0, 0, 0, 0, 0, length, buffer.get()), 0);
    EXPECT_EQ(control.BlockAccessWrite(h, 0x8B, 0, 0, 0, 0, 0, 0, 0, length, buffer.get()), 0);
    EXPECT_EQ(control.WordAccessRead(h, 0, 0, 0, 0, 0, 0, length, buffer.get(), 2), 0);
    EXPECT_EQ(control.WordAccessWrite(h, 0, 0, 0, 0, 0, 0, 0, 0, length, buffer.get(), 2), 0);
    // ATACommandRead traces its name even when it refuses, which is why "ATACommandRead()" appears
    // once for each length.
    EXPECT_EQ(control.ATACommandRead(h, 0, 0, kAtaIdentify, length, buffer.get()), 0);
  }
  std::vector<uint8_t> page(512);
  // A divisor of 0 for the word address is refused the same way, with no request sent.
  EXPECT_EQ(control.WordAccessRead(h, 0, 0, 0, 0, 0, 0x1000, 512, page.data(), 0), 0);
  EXPECT_EQ(control.WordAccessWrite(h, 0, 0, 0, 0, 0, 0, 0, 0x1000, 512, page.data(), 0), 0);
  EXPECT_TRUE(drive.target->sent.empty());
  // The list holds the first length's five calls, then the second length's, then the two
  // divisor-zero calls. Each write form traces a code line, here 16, before its error line.
  EXPECT_EQ(drive.trace.debug_lines(),
            (Lines{"BAR_ERR", " @@ BAW_ERR=16", "BAW_ERR", "WAR_ERR", " @@ WAW_ERR=16", "WAW_ERR",
                   "ATACommandRead()", "BAR_ERR", " @@ BAW_ERR=16", "BAW_ERR", "WAR_ERR",
                   " @@ WAW_ERR=16", "WAW_ERR", "ATACommandRead()", "WAR_ERR", " @@ WAW_ERR=16",
                   "WAW_ERR"}));
}

}  // namespace
