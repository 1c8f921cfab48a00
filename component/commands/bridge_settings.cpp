/*
 * Changes one bridge setting by reading back the stored state and writing all of it again.
 * change_setting takes the page bank from the power information, reads the 0x6000-byte firmware
 * area in 0x1000-byte pieces and then the configuration page. Only after every read succeeded does
 * it edit the page, send the live setting through the power command, write the firmware pieces
 * back unchanged, reseal the page and write it. The two entry points differ only in the Change
 * they build.
 */
#include "component/commands/bridge_settings.h"

#include <array>
#include <memory>
#include <new>

#include "component/commands/bridge_config_page.h"
#include "component/commands/method_modes.h"
#include "platform/trace/trace.h"

namespace osprey::commands {
namespace {

using platform::scsi::Handle;

constexpr uint32_t kFirmwareBytes = 0x6000;
constexpr uint16_t kFirmwarePiece = 0x1000;
constexpr size_t kPageBankByte = 3;  // of the power information: C12 of the page access

// Applies the change to the page that was read and sends the live setting.
struct Change {
  const char* trace;
  // Called once on the page copy, after both reads and before sealing, with `value`.
  void (*edit)(bridge_page::Page page, uint16_t value);
  uint8_t power_mode;
  uint8_t cdb_byte11;
  uint8_t cdb_byte12;
  uint16_t value;
};

int change_setting(CVCommCMDControl& vendor, Handle handle, const Change& change) {
  // nothrow new gives null instead of throwing, so a failed allocation returns 0 before any
  // request is sent; the () zero-fills both buffers.
  std::unique_ptr<uint8_t[]> firmware(new (std::nothrow) uint8_t[kFirmwareBytes]());
  std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[bridge_page::kBytes]());
  if (!firmware || !page)
    return 0;

  std::array<uint8_t, mode::kPowerInfoBytes> power{};
  vendor.USDPowerRead(handle, mode::kPowerInfo, 0, 0, 0, 0, mode::kPowerInfoBytes, power.data());
  // The same bank goes out as C12 of both the page read and the page write, so the page returns to
  // where it was read.
  const uint8_t bank = power[kPageBankByte];

  // A buffer that was not read whole must never be written back.
  for (uint32_t offset = 0; offset < kFirmwareBytes; offset += kFirmwarePiece) {
    if (!vendor.USDAccessRead(handle, mode::kBridgeFirmware, mode::kBridgeReadC11, 0, 0, offset,
                              kFirmwarePiece, firmware.get() + offset, 0, 0))
      return 0;
  }
  if (!vendor.USDAccessRead(handle, mode::kBridgeConfigPage, mode::kBridgeReadC11, 0, 0, 0,
                            bridge_page::kBytes, page.get(), bank, 0))
    return 0;

  const bridge_page::Page page_view(page.get(), bridge_page::kBytes);
  platform::trace::debug(change.trace);
  change.edit(page_view, change.value);
  // Every write is sent even after one failed, so the stored copy stays as
  // whole as it can; any failure fails the change.
  bool written = vendor.USDPowerWrite(handle, change.power_mode, change.cdb_byte11,
                                      change.cdb_byte12, 0, 0, 0, nullptr) != 0;
  for (uint32_t offset = 0; offset < kFirmwareBytes; offset += kFirmwarePiece)
    written &= vendor.USDAccessWrite(handle, mode::kBridgeFirmware, 0, 0, 0, offset, kFirmwarePiece,
                                     firmware.get() + offset, 0, 0) != 0;
  // Sealing after the edit makes the checksum in bytes 0-1 cover the new value, so
  // bridge_page::sealed holds for the page that is written.
  bridge_page::seal(page_view);
  written &= vendor.USDAccessWrite(handle, mode::kBridgeConfigPage, 0, 0, 0, 0, bridge_page::kBytes,
                                   page.get(), bank, 0) != 0;
  return written ? 1 : 0;
}

void set_suspend(bridge_page::Page page, uint16_t on) {
  page[bridge_page::kSuspendSwitch] = static_cast<uint8_t>(on);
}

void set_timer(bridge_page::Page page, uint16_t timer) {
  page[bridge_page::kTimerHigh] = static_cast<uint8_t>(timer >> 8);
  page[bridge_page::kTimerLow] = static_cast<uint8_t>(timer);
}

}  // namespace

int EnableDisableSuspned_USD(CVCommCMDControl& vendor, Handle handle, uint8_t enable) {
  // Only 1 turns suspend on; any other value, 2 included, turns it off and stores 0.
  const bool on = enable == 1;
  return change_setting(
      vendor, handle,
      {on ? method_text::kEnableSuspend : method_text::kDisableSuspend, set_suspend,
       on ? mode::kSuspendOn : mode::kSuspendOff, 0, 0, static_cast<uint16_t>(on ? 1 : 0)});
}

int SetTimer_USD(CVCommCMDControl& vendor, Handle handle, uint16_t timer) {
  // Timer 0x1234 sends C11 0x12 and C12 0x34, and puts 0x12 at 0xFA and 0x34 at 0xFB.
  return change_setting(vendor, handle,
                        {method_text::kSetTimer, set_timer, mode::kTimer,
                         static_cast<uint8_t>(timer >> 8), static_cast<uint8_t>(timer), timer});
}

}  // namespace osprey::commands
