// Every single-command method of both interfaces, as a client calls it: the
// command block, direction, length, time-out and status preset it sends, and
// its trace lines.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "tests/component/commands/command_expectations.h"
#include "tests/component/commands/component_objects.h"

namespace {

using platform::scsi::Direction;
using test::Expected;
using Lines = std::vector<std::string>;

// Short names for the three transfer directions used throughout the case tables.
constexpr Direction kIn = Direction::kIn;
constexpr Direction kOut = Direction::kOut;
constexpr Direction kNone = Direction::kNone;
// The value that the cases listing a status preset expect in the request; the other cases expect 0
// through Expected's default.
constexpr uint8_t kPreset = 1;

// The call gets both interfaces, the table (disk index 1) and a buffer of the
// expected length.
using Call = std::function<int(IOspreyCtrl*, IOspreyCtrl2*, HANDLE*, BYTE*)>;

// One method call, with the single command it must send, the debug lines it must trace, and the
// simulated sleep it must cost.
struct MethodCase {
  const char* name;
  Call call;
  Expected expected;
  Lines traces;
  // Data expected on the wire for an outgoing command when it differs from the buffer passed, as
  // in the one-byte button writes that pass nullptr.
  std::optional<std::vector<uint8_t>> sent_data = std::nullopt;  // else the buffer
  // Milliseconds the simulated clock must advance during the call; only the cases that expect a
  // sleep set this, to 10.
  uint32_t slept_ms = 0;
};

// Pads the listed bytes with zeros to 16. Since expect_request compares the request's declared
// bytes with this whole vector, each case built this way also expects a declared length of 16.
std::vector<uint8_t> cdb(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> block(bytes);
  block.resize(16);
  return block;
}

// "BBI" and a fourth byte, the first one lowest.
constexpr DWORD kBbiTag = 'B' | 'B' << 8 | 'I' << 16 | 'S' << 24;

// Gives each field a distinct value so the expected block shows where each lands. The opcode goes
// in bytes 0 and 1, and value32 0x01020304 in bytes 2 to 5, high byte first. Then come c6 in byte
// 6, value16 512 as 0x02 0x00 in bytes 7 and 8, and c9, c10 and c11 in bytes 9 to 11.
TestCommandBlock public_test_block() {
  TestCommandBlock block{};
  block.opcode[0] = 0xEE;
  block.opcode[1] = 0x08;
  block.value32 = 0x01020304;
  block.c6 = 0x66;
  block.value16 = 512;
  block.c10 = 0x10;
  block.c9 = 0x09;
  block.c11 = 0x11;
  return block;
}
// Only 12 bytes are listed; cdb() pads the rest with zeros.
const std::vector<uint8_t> kTestCdb =
    cdb({0xEE, 0x08, 1, 2, 3, 4, 0x66, 0x02, 0x00, 0x09, 0x10, 0x11});

// Cases for the first interface; the second argument of each lambda goes unused.
const std::vector<MethodCase>& bridge_cases() {
  static const std::vector<MethodCase> cases = {
      {"ReadWriteButton_USD read",
       [](auto* c, auto*, HANDLE* t, BYTE* b) { return c->ReadWriteButton_USD(t, 1, 1, 9, b); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x87, 0, 1}), kIn, 1, 3, 0, 0, 0, kPreset},
       {"ReadButton_USD()"}},
      {"ReadWriteButton_USD write",
       [](auto* c, auto*, HANDLE* t, BYTE*) {
         // The write passes nullptr; the method sends the value itself as the single data byte
         // 0x5A, which sent_data expects.
         return c->ReadWriteButton_USD(t, 1, 0, 0x5A, nullptr);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x88, 0, 1, 0, 0, 0, 0, 0, 0x02}), kOut, 1, 3, 0, 0, 0,
        kPreset},
       {"WriteButton_USD()"},
       std::vector<uint8_t>{0x5A}},
      {"VendorCommand80 read",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // Reading 256 bytes puts 0x01 0x00 in bytes 7 and 8, the mode 1 in byte 11, the next two
         // arguments in bytes 12 and 13, and 0x10 in byte 5.
         return c->VendorCommand80(t, 1, 1, 0x44, 0x55, 0x10, 256, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0x10, 0x80, 0x01, 0x00, 0, 0, 0x01, 0x44, 0x55}), kIn, 256, 3, 0,
        0, 0, kPreset},
       {}},
      {"VendorCommand80 write carries the flag in C11",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // A mode other than 1 writes: byte 11 holds the mode as passed, and byte 14 holds the
         // 0x02 found in the other outgoing bridge cases.
         return c->VendorCommand80(t, 1, 2, 0x44, 0x55, 0x10, 256, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0x10, 0x80, 0x01, 0x00, 0, 0, 0x02, 0x44, 0x55, 0x02}), kOut, 256,
        3, 0, 0, 0, kPreset},
       {}},
      {"VendorCommand81 read",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // The 0x1000 address fills bytes 2 to 5, high byte first, and the 4096 length gives 0x10
         // 0x00 in bytes 7 and 8; 0x07 goes in byte 13.
         return c->VendorCommand81(t, 1, 1, 0x07, 0x1000, 4096, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x10, 0, 0x81, 0x10, 0x00, 0, 0, 0x01, 0, 0x07}), kIn, 4096, 3, 0, 0,
        0, kPreset},
       {}},
      {"VendorCommand81 write",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // Address 0x5000 goes in bytes 2 to 5, high byte first, so only byte 4 is nonzero; mode 0
         // writes.
         return c->VendorCommand81(t, 1, 0, 0x07, 0x5000, 4096, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x50, 0, 0x81, 0x10, 0x00, 0, 0, 0x00, 0, 0x07, 0x02}), kOut, 4096,
        3, 0, 0, 0, kPreset},
       {}},
      {"GetPMInfo_USD",
       [](auto* c, auto*, HANDLE* t, BYTE* b) { return c->GetPMInfo_USD(t, 1, 4, b); },
       {cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x01, 0x00, 0x04}), kIn, 4, 3},
       {"GetPMInfo_USD()", " USDPowerRead()"}},
      {"SetHDCapLED_USD",
       [](auto* c, auto*, HANDLE* t, BYTE*) { return c->SetHDCapLED_USD(t, 1, 0x03); },
       {cdb({0xEE, 0x8B, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0x03}), kNone, 0, 3},
       {"SetHDCapLED_USD()", " USDPowerWrite()"}},
      {"ATAIdentify_USD",
       [](auto* c, auto*, HANDLE* t, BYTE* b) { return c->ATAIdentify_USD(t, 1, 512, b); },
       {cdb({0xA1, 0x08, 0x0D, 0, 0, 0, 0, 0, 0xA0, 0xEC}), kIn, 512, 3},
       {"ATAIdentify_USD()", "ATACommandRead()"}},
      {"ReadWriteSPI_USD read",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // All 16 bytes are given. Byte 9 holds 0x12, the 0x0120 argument shifted right by four
         // bits. Byte 10 holds 0x05, byte 11 the 0x03, and bytes 12 to 15 the value 0x11223344,
         // high byte first.
         return c->ReadWriteSPI_USD(t, 1, 0x03, 0x11223344, 0x1000, 0x05, 0x0120, 256, b);
       },
       {{0xEE, 0x80, 0x00, 0x00, 0x10, 0x00, 0x7F, 0x01, 0x00, 0x12, 0x05, 0x03, 0x11, 0x22, 0x33,
         0x44},
        kIn,
        256,
        3},
       {"ReadSPI_USD()", " TestCommandRead()"}},
      {"ReadWriteSPI_USD write",
       [](auto* c, auto*, HANDLE* t, BYTE* b) {
         // Here 0xFFF0 shifted by four is 0xFFF, of which byte 9 keeps 0xFF. Address 0x20000 puts
         // 0x02 in byte 3, and 16 bytes give 0x00 0x10 in bytes 7 and 8.
         return c->ReadWriteSPI_USD(t, 1, 0x02, 0xA0B0C0D0, 0x20000, 0x06, 0xFFF0, 16, b);
       },
       {{0xEE, 0x80, 0x00, 0x02, 0x00, 0x00, 0x7F, 0x00, 0x10, 0xFF, 0x06, 0x02, 0xA0, 0xB0, 0xC0,
         0xD0},
        kOut,
        16,
        3},
       {"WriteSPI_USD()", " TestCommandWrite()"}},
  };
  return cases;
}

// Cases for the second interface's controller methods; the first argument goes unused. ReadFlashID
// moves 64 bytes although byte 8 holds 5, and ClearCache has a 10 s time-out where the others have
// 3.
const std::vector<MethodCase>& controller_cases() {
  static const std::vector<MethodCase> cases = {
      {"ReadCode",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadCode(t, 1, 0x1234, 64, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x12, 0x34, 0x01, 0x00, 0x40}), kIn, 64, 3, 0, 0, 0, kPreset},
       {"ReadCode()"}},
      {"ReadWriteData read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteData(t, 1, 1, 0x20, 8, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x00, 0x20, 0x02, 0x00, 0x08}), kIn, 8, 3, 0, 0, 0, kPreset},
       {"ReadData()"}},
      {"ReadWriteData write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteData(t, 1, 0, 0x20, 8, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x00, 0x20, 0x03, 0x00, 0x08}), kOut, 8, 3, 0, 0, 0, kPreset},
       {"WriteData()"}},
      {"ReadWriteXdata read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteXdata(t, 1, 1, 0x2809, 1, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x28, 0x09, 0x04, 0x00, 0x01}), kIn, 1, 3, 0, 0, 0, kPreset},
       {}},
      {"ReadWriteXdata write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteXdata(t, 1, 2, 0x2809, 1, b); },
       {cdb({0xEE, 0x01, 0, 0, 0x28, 0x09, 0x05, 0x00, 0x01}), kOut, 1, 3, 0, 0, 0, kPreset},
       {}},
      {"CPUReset",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->CPUReset(t, 1); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x01}), kNone, 0, 3, 0, 0, 0, kPreset},
       {"CPUReset()", " ConfigureLUNWrite()"}},
      {"ReadDeivceID",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadDeivceID(t, 1, b); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x12, 0x00, 0x10}), kIn, 16, 3, 0, 0, 0, kPreset},
       {"ReadDeivceID()", " ConfigureLUNRead()"}},
      {"ClearCache",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ClearCache(t, 1); },
       {cdb({0xEE, 0x6F}), kNone, 0, 10},
       {"ClearCache()", " CacheClear()"}},
      {"EndSgmt",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->EndSgmt(t, 1); },
       {cdb({0xEE, 0x9F, 0, 0, 0, 0, 0x80}), kNone, 0, 3},
       {"EndSgmt()", " ISPAccessWrite()"}},
      {"InitSgmt joins the three address bytes",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The three address bytes become bytes 3 to 5 in the order given. Bytes 7 and 8 hold 0x00
         // 0x08 although 100 bytes go out.
         return c->InitSgmt(t, 1, 0x01, 0x02, 0x03, 100, b);
       },
       {cdb({0xEE, 0x9F, 0x00, 0x01, 0x02, 0x03, 0x81, 0x00, 0x08}), kOut, 100, 3},
       {"InitSgmt()", " ISPAccessWrite()"}},
      {"ReadFlashID",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadFlashID(t, 1, 0x02, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x82, 0x00, 0x05, 0, 0, 0x02}), kIn, 64, 3, 0, 0, 0, kPreset},
       {"ReadFlashID()"}},
      {"ReadWriteSYSReady read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteSYSReady(t, 1, 1, 7, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x85}), kIn, 1, 3, 0, 0, 0, kPreset},
       {"ReadSYSReady()"}},
      {"ReadWriteSYSReady write",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ReadWriteSYSReady(t, 1, 0, 7, nullptr); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x86, 0, 0, 0, 0, 0x07}), kNone, 0, 3, 0, 0, 0, kPreset},
       {"WriteSYSReady()"}},
      {"ReadWriteSYSAddress read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteSYSAddress(t, 1, 1, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x8C}), kIn, 64, 3, 0, 0, 0, kPreset},
       {"ReadSYSAddress()"}},
      {"ReadWriteSYSAddress write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteSYSAddress(t, 1, 0, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x8D}), kOut, 64, 3, 0, 0, 0, kPreset},
       {"WriteSYSAddress()"}},
      {"ReadWriteFlashMethod read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteFlashMethod(t, 1, 1, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x8E}), kIn, 64, 3, 0, 0, 0, kPreset},
       {"ReadFlashMethod()"}},
      {"ReadWriteFlashMethod write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteFlashMethod(t, 1, 0, b); },
       {cdb({0xEE, 0x90, 0, 0, 0, 0, 0x8F}), kOut, 64, 3, 0, 0, 0, kPreset},
       {"WriteFlashMethod()"}},
      {"ReadWriteTestCmd read",
       [](auto*, auto* c, HANDLE* t,
          BYTE* b) { return c->ReadWriteTestCmd(t, 1, 1, public_test_block(), b); },
       {kTestCdb, kIn, 512, 3},
       {"ReadTestCmd()", " TestCommandRead()"}},
      {"ReadWriteTestCmd write",
       [](auto*, auto* c, HANDLE* t,
          BYTE* b) { return c->ReadWriteTestCmd(t, 1, 0, public_test_block(), b); },
       {kTestCdb, kOut, 512, 3},
       {"WriteTestCmd()", " TestCommandWrite()"}},
  };
  return cases;
}

// LUN cases. The LUN type, number and ID writes pass nullptr and send no data: the value goes in
// byte 11 instead.
const std::vector<MethodCase>& lun_cases() {
  static const std::vector<MethodCase> cases = {
      {"ReadWriteLUNCONFIG read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteLUNCONFIG(t, 1, 1, b); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x88, 0x00, 0x30}), kIn, 48, 3, 0, 0, 0, kPreset},
       {"ReadLUNCONFIG()", " ConfigureLUNRead()"}},
      {"ReadWriteLUNCONFIG write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteLUNCONFIG(t, 1, 0, b); },
       {cdb({0xEE, 0x02, 0, 0, 0, 0, 0x8A, 0x00, 0x30}), kOut, 48, 3, 0, 0, 0, kPreset},
       {"WriteLUNCONFIG()", " ConfigureLUNWrite()"}},
      {"ReadWriteLUNDATA read in sectors",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The length goes in byte 8 in 512-byte sectors, so 4096 bytes give 0x08; the sector 0x10
         // is in byte 5.
         return c->ReadWriteLUNDATA(t, 1, 1, 0x10, 4096, b);
       },
       {cdb({0xEE, 0x02, 0, 0, 0, 0x10, 0x28, 0x00, 0x08}), kIn, 4096, 3, 0, 0, 0, kPreset},
       {"ReadLUNDATA()", " ConfigureLUNRead()"}},
      {"ReadWriteLUNDATA write in sectors",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // 1024 bytes are two 512-byte sectors, hence 0x02.
         return c->ReadWriteLUNDATA(t, 1, 0, 0x10, 1024, b);
       },
       {cdb({0xEE, 0x02, 0, 0, 0, 0x10, 0x2A, 0x00, 0x02}), kOut, 1024, 3, 0, 0, 0, kPreset},
       {"WriteLUNDATA()", " ConfigureLUNWrite()"}},
      {"DeviceChange",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->DeviceChange(t, 1); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x82}), kNone, 0, 3},
       {"DeviceChange()", " LUNCONFIGWrite()"}},
      {"MediaChange",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->MediaChange(t, 1); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x83, 0, 0, 0, 0, 0x10}), kNone, 0, 3},
       {"MediaChange()", " LUNCONFIGWrite()"}},
      {"WriteProtect",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->WriteProtect(t, 1, 0x01); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x84, 0, 0, 0, 0, 0x01}), kNone, 0, 3},
       {"WriteProtect()", " LUNCONFIGWrite()"}},
      {"ReadWriteLunType read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteLunType(t, 1, 1, 9, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x85, 0x00, 0x01}), kIn, 1, 3},
       {"ReadLunType()", " LUNCONFIGRead()"}},
      {"ReadWriteLunType write",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ReadWriteLunType(t, 1, 0, 2, nullptr); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x86, 0, 0, 0, 0, 0x02}), kNone, 0, 3},
       {"WriteLunType()", " LUNCONFIGWrite()"}},
      {"ReadWriteLunNo read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteLunNo(t, 1, 1, 9, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x87, 0x00, 0x01}), kIn, 1, 3},
       {"ReadLunNo()", " LUNCONFIGRead()"}},
      {"ReadWriteLunNo write",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ReadWriteLunNo(t, 1, 0, 3, nullptr); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x88, 0, 0, 0, 0, 0x03}), kNone, 0, 3},
       {"WriteLunNo()", " LUNCONFIGWrite()"}},
      {"ReadWriteLunID read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteLunID(t, 1, 1, 9, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x89, 0x00, 0x05}), kIn, 5, 3},
       {"ReadLunID()", " LUNCONFIGRead()"}},
      {"ReadWriteLunID write",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ReadWriteLunID(t, 1, 2, 4, nullptr); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x8A, 0, 0, 0, 0, 0x04}), kNone, 0, 3},
       {"WriteLunID()", " LUNCONFIGWrite()"}},
      {"LogLunIndex",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->LogLunIndex(t, 1, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x8C, 0x00, 0x01}), kIn, 1, 3},
       {"LogLunIndex()", " LUNCONFIGRead()"}},
      {"HidLunIndex",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->HidLunIndex(t, 1, b); },
       {cdb({0xEE, 0x65, 0, 0, 0, 0, 0x8D, 0x00, 0x0A}), kIn, 10, 3},
       {"HidLunIndex()", " LUNCONFIGRead()"}},
  };
  return cases;
}

// Security cases: the password methods move 511 bytes, 0x01 0xFF in bytes 7 and 8, while the key
// and check methods read one byte and carry their argument in byte 11.
const std::vector<MethodCase>& security_cases() {
  static const std::vector<MethodCase> cases = {
      {"GetFWKey",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->GetFWKey(t, 1, 0x01, b); },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x80, 0x00, 0x01, 0, 0, 0x01}), kIn, 1, 3},
       {"GetFWKey()", " SecurityConfigRead()"}},
      {"InitPassWord",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->InitPassWord(t, 1, b); },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x85, 0x01, 0xFF}), kOut, 511, 3},
       {"InitPassWord()", " SecurityConfigWrite()"}},
      {"GetPassWord",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->GetPassWord(t, 1, b); },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x86, 0x01, 0xFF}), kIn, 511, 3},
       {"GetPassWord()", " SecurityConfigRead()"}},
      {"VerifyPassWord",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->VerifyPassWord(t, 1, b); },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x87, 0x01, 0xFF}), kOut, 511, 3},
       {"VerifyPassWord()", " SecurityConfigWrite()"}},
      {"CheckSecurity",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->CheckSecurity(t, 1, 0x02, b); },
       {cdb({0xEE, 0x66, 0, 0, 0, 0, 0x88, 0x00, 0x01, 0, 0, 0x02}), kIn, 1, 3},
       {"CheckSecurity()", " SecurityConfigRead()"}},
  };
  return cases;
}

// Cases for the second interface's bridge methods, laid out like the first interface's
// VendorCommand80 and VendorCommand81 cases.
const std::vector<MethodCase>& bridge2_cases() {
  static const std::vector<MethodCase> cases = {
      {"ReadWriteEEPROM read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Sends the same command block as the VendorCommand80 read, with a different trace line.
         return c->ReadWriteEEPROM(t, 1, 1, 0x44, 0x55, 0x10, 256, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0x10, 0x80, 0x01, 0x00, 0, 0, 0x01, 0x44, 0x55}), kIn, 256, 3, 0,
        0, 0, kPreset},
       {"ReadEEPROM()"}},
      {"ReadWriteEEPROM write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Mode 0 writes, so byte 11 holds 0x00 where the VendorCommand80 write case had 0x02.
         return c->ReadWriteEEPROM(t, 1, 0, 0x44, 0x55, 0x10, 256, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0, 0x10, 0x80, 0x01, 0x00, 0, 0, 0x00, 0x44, 0x55, 0x02}), kOut, 256,
        3, 0, 0, 0, kPreset},
       {"WriteEEPROM()"}},
      {"ReadWriteFW read leaves C13 0",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Unlike the VendorCommand81 read, byte 13 stays 0 here, so the 0x07 argument goes out
         // only on writes.
         return c->ReadWriteFW(t, 1, 1, 0x07, 0x1000, 4096, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x10, 0, 0x81, 0x10, 0x00, 0, 0, 0x01}), kIn, 4096, 3, 0, 0, 0,
        kPreset},
       {"ReadFW()"}},
      {"ReadWriteFW write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Mode 3 also writes, and byte 11 keeps the 3.
         return c->ReadWriteFW(t, 1, 3, 0x07, 0x1000, 4096, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x10, 0, 0x81, 0x10, 0x00, 0, 0, 0x03, 0, 0x07, 0x02}), kOut, 4096,
        3, 0, 0, 0, kPreset},
       {"WriteFW()"}},
      {"BIST",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->BIST(t, 1, b); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x82, 0x00, 0x01}), kIn, 1, 3, 0, 0, 0, kPreset},
       {"BIST()"}},
      {"DeviceConnect",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->DeviceConnect(t, 1, 0x01); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x83, 0, 0, 0, 0, 0x01, 0, 0, 0x02}), kNone, 0, 3, 0, 0, 0,
        kPreset},
       {"DeviceConnect()"}},
      {"Erase",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->Erase(t, 1); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x84, 0, 0, 0, 0, 0, 0, 0, 0x02}), kNone, 0, 3, 0, 0, 0,
        kPreset},
       {"Erase()"}},
      {"ReadWritePartition read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Address 0x100 fills bytes 4 and 5, and 512 bytes give 0x02 0x00.
         return c->ReadWritePartition(t, 1, 1, 0x100, 512, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x01, 0x00, 0x85, 0x02, 0x00}), kIn, 512, 3, 0, 0, 0, kPreset},
       {"ReadPartition()"}},
      {"ReadWritePartition write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The write adds the trailing 0x02 in byte 14.
         return c->ReadWritePartition(t, 1, 0, 0x100, 512, b);
       },
       {cdb({0xEE, 0x80, 0, 0, 0x01, 0x00, 0x86, 0x02, 0x00, 0, 0, 0, 0, 0, 0x02}), kOut, 512, 3, 0,
        0, 0, kPreset},
       {"WritePartition()"}},
      {"ReadWriteButton read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadWriteButton(t, 1, 1, 9, b); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x87, 0x00, 0x01}), kIn, 1, 3, 0, 0, 0, kPreset},
       {"ReadButton()"}},
      {"ReadWriteButton write carries the value twice",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->ReadWriteButton(t, 1, 0, 0x06, nullptr); },
       {cdb({0xEE, 0x80, 0, 0, 0, 0, 0x88, 0x00, 0x01, 0, 0, 0x06, 0, 0, 0x02}), kOut, 1, 3, 0, 0,
        0, kPreset},
       {"WriteButton()"},
       std::vector<uint8_t>{0x06}},
  };
  return cases;
}

// NAND cases. The spare read, the block read, CheckBad and EraseSys each expect 10 ms of simulated
// sleep; CheckBad and EraseSys also have a 30 s time-out.
const std::vector<MethodCase>& nand_cases() {
  static const std::vector<MethodCase> cases = {
      {"ReadWriteSpare read",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The address 0x00ABCDEF goes in bytes 2 to 5, and the two leading arguments in bytes 9
         // and 10.
         return c->ReadWriteSpare(t, 1, 1, 0x09, 0x0A, 0x00ABCDEF, 16, b);
       },
       {cdb({0xEE, 0x95, 0x00, 0xAB, 0xCD, 0xEF, 0x88, 0x00, 0x10, 0x09, 0x0A}), kIn, 16, 3, 0, 0,
        0, kPreset},
       {"ReadSpare()", " SpareAccessRead()"},
       std::nullopt,
       10},
      {"ReadWriteSpare write",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         return c->ReadWriteSpare(t, 1, 0, 0x09, 0x0A, 0x00ABCDEF, 16, b);
       },
       {cdb({0xEE, 0x95, 0x00, 0xAB, 0xCD, 0xEF, 0x8A, 0x00, 0x10, 0x09, 0x0A}), kOut, 16, 3, 0, 0,
        0, kPreset},
       {"WriteSpare()", " SpareAccessWrite()"}},
      {"ReadWriteBlock of an ordinary page reads it unchanged",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The read carries 0x07 in byte 7 and 0x41 in byte 9, and neither the tag nor 0x5359.
         return c->ReadWriteBlock(t, 1, 1, 0x07, 0x41, kBbiTag, 0x5359, 0x1000, 4096, b);
       },
       {cdb({0xEE, 0x95, 0, 0, 0x10, 0x00, 0x89, 0x07, 0x08, 0x41}), kIn, 4096, 3, 0, 0, 0,
        kPreset},
       {},
       std::nullopt,
       10},
      {"ReadWriteBlock of an ordinary page writes the tag as spare bytes",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // The write puts the tag's four bytes, lowest first, in bytes 10 to 13, and 0x5359 low
         // byte first in bytes 14 and 15.
         return c->ReadWriteBlock(t, 1, 0, 0x07, 0x01, kBbiTag, 0x5359, 0x1000, 4096, b);
       },
       {{0xEE, 0x95, 0, 0, 0x10, 0x00, 0x8B, 0x07, 0x08, 0x01, 'B', 'B', 'I', 'S', 0x59, 0x53},
        kOut,
        4096,
        3,
        0,
        0,
        0,
        kPreset},
       {}},
      {"BlockErase",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->BlockErase(t, 1, 0x100, b); },
       {cdb({0xEE, 0x95, 0, 0, 0x01, 0x00, 0x8E}), kIn, 1, 3, 0, 0, 0, kPreset},
       {}},
      {"ReadSts",
       [](auto*, auto* c, HANDLE* t, BYTE* b) { return c->ReadSts(t, 1, 0x100, b); },
       {cdb({0xEE, 0x50, 0, 0, 0x01, 0x00, 0x70, 0, 0, 0, 0, 0x70, 0}), kIn, 1, 3},
       {"ReadSts()", " BlockMarkRead()"}},
      {"MarkBad",
       [](auto*, auto* c, HANDLE* t, BYTE*) { return c->MarkBad(t, 1, 0x100, 0x08, 0x40, 0x02); },
       {cdb({0xEE, 0x50, 0, 0, 0x01, 0x00, 0x80, 0, 0x08, 0, 0, 0x40, 0x02}), kIn, 0, 3},
       {"MarkBad()", " BlockMarkWrite()"}},
      {"CheckBad",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Arguments 1 to 4 fill bytes 9 to 12, address 0x200 fills bytes 4 and 5, and 512 bytes
         // give 0x02 0x00.
         return c->CheckBad(t, 1, 0x200, 1, 2, 3, 4, 512, b);
       },
       {cdb({0xEE, 0x51, 0, 0, 0x02, 0x00, 0x00, 0x02, 0x00, 1, 2, 3, 4}), kIn, 512, 30, 0, 0, 0,
        kPreset},
       {"CheckBad()"},
       std::nullopt,
       10},
      {"EraseSys",
       [](auto*, auto* c, HANDLE* t, BYTE* b) {
         // Differs from CheckBad only in byte 6, 0x01 against 0x00, and in its trace line.
         return c->EraseSys(t, 1, 0x200, 1, 2, 3, 4, 512, b);
       },
       {cdb({0xEE, 0x51, 0, 0, 0x02, 0x00, 0x01, 0x02, 0x00, 1, 2, 3, 4}), kIn, 512, 30, 0, 0, 0,
        kPreset},
       {"EraseSys()"},
       std::nullopt,
       10},
  };
  return cases;
}

// Runs each case against a drive cleared of requests, sent commands and trace. Each call gets a
// buffer of the expected length: input bytes for an outgoing call, zeros otherwise.
class ComponentMethods : public test::ComponentObjects {
 protected:
  void check(const std::vector<MethodCase>& cases) {
    for (const MethodCase& c : cases) {
      SCOPED_TRACE(c.name);
      drive_.backend->requests.clear();
      drive_.target->sent.clear();
      drive_.trace.clear();
      const uint64_t slept_before = drive_.clock.slept_ms();
      std::vector<uint8_t> buffer = c.expected.direction == kOut
                                        ? test::input_bytes(c.expected.length)
                                        : std::vector<uint8_t>(c.expected.length);
      // Each method answers 1 on success and must send exactly one request.
      ASSERT_EQ(c.call(ctrl_.get(), ctrl2_.get(), table(), buffer.data()), 1);
      ASSERT_EQ(drive_.backend->requests.size(), 1u);
      test::expect_request(drive_.last_request(), c.expected);
      if (c.expected.direction == kIn) {
        // An incoming transfer must fill the buffer with the simulated drive's pattern.
        EXPECT_EQ(buffer, test::pattern(c.expected.length));
      } else if (c.expected.direction == kOut) {
        // An outgoing transfer must send sent_data when the case gives it, else the buffer as
        // passed; a transfer with no data is not checked here.
        EXPECT_EQ(drive_.last_command().data, c.sent_data.value_or(buffer));
      }
      EXPECT_EQ(drive_.trace.debug_lines(), c.traces);
      // Sleep is compared as a difference because the clock keeps running across cases.
      EXPECT_EQ(drive_.clock.slept_ms() - slept_before, c.slept_ms);
    }
  }
};

// Each test runs one table through check().
TEST_F(ComponentMethods, BridgeMethods) {
  check(bridge_cases());
}
TEST_F(ComponentMethods, ControllerMethods) {
  check(controller_cases());
}
TEST_F(ComponentMethods, LunMethods) {
  check(lun_cases());
}
TEST_F(ComponentMethods, SecurityMethods) {
  check(security_cases());
}
TEST_F(ComponentMethods, BridgeMethodsOfTheSecondInterface) {
  check(bridge2_cases());
}
TEST_F(ComponentMethods, NandMethods) {
  check(nand_cases());
}

// The command's failure is the method's: each method answers 0.
TEST_F(ComponentMethods, AFailedCommandFailsTheMethod) {
  // Runs every case of all six tables against a drive that replies with status 0x02.
  for (const auto* cases : {&bridge_cases(), &controller_cases(), &lun_cases(), &security_cases(),
                            &bridge2_cases(), &nand_cases()}) {
    for (const MethodCase& c : *cases) {
      SCOPED_TRACE(c.name);
      drive_.target->sent.clear();
      // Enough failures for the methods that try twice.
      for (int i = 0; i < 2; ++i)
        drive_.target->replies.push_back(test::reply_with(sim::ScsiHostResult::kOk, 0x02));
      // Fills the buffer with 0xEE so that an incoming case can show nothing was copied in on
      // failure.
      std::vector<uint8_t> buffer(c.expected.length, 0xEE);
      EXPECT_EQ(c.call(ctrl_.get(), ctrl2_.get(), table(), buffer.data()), 0);
      // Drops a leftover reply so that a method trying once does not hand its unused failure to
      // the next case.
      drive_.target->replies.clear();
      if (c.expected.direction == kIn) {
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.expected.length, 0xEE));
      }
    }
  }
}

// A disk index whose table entry holds no handle reaches no drive.
TEST_F(ComponentMethods, AnEmptyTableEntryFailsWithoutACommand) {
  std::vector<uint8_t> buffer(4096);
  // Slot 2 holds INVALID_HANDLE_VALUE from the fixture's fill.
  EXPECT_EQ(ctrl2_->ReadWriteLUNCONFIG(table(), 2, 1, buffer.data()), 0);
  EXPECT_EQ(ctrl_->GetPMInfo_USD(table(), 2, 4, buffer.data()), 0);
  // A null table fails as well, without reaching the drive.
  EXPECT_EQ(ctrl2_->CPUReset(nullptr, 1), 0);
  EXPECT_TRUE(drive_.target->sent.empty());
}

}  // namespace
