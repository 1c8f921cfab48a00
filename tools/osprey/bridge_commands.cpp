/*
 * Carries out "osprey bridge": it parses an optional suspend or timer change, opens the device,
 * sends the change through the component, then reads back the bridge configuration page and prints
 * it. Reading the page takes two calls in a fixed order, because the power information read
 * supplies the bank byte that the page read needs. Each component method reports success by
 * returning 1. Any other result is turned into a message by last_outcome, and the command exits
 * with the failed status.
 */
#include "tools/osprey/bridge_commands.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "component/commands/bridge_config_page.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

namespace page_layout = commands::bridge_page;

constexpr BYTE kReadFlag = 1;
constexpr WORD kPowerInfoBytes = 4;
constexpr size_t kPageBankByte = 3;  // of the power information: C12 of the page read
// Largest timer accepted, since the request stores the timer in a WORD.
constexpr DWORD kLongestTimer = 0xFFFF;

// False after the message when `method` answered `result`, not 1.
bool answered(DeviceSession& session, const std::string& device, const char* method,
              int32_t result) {
  // Returns true on success; otherwise prints the outcome and returns false.
  if (result == 1)
    return true;
  std::fprintf(stderr, "osprey: %s does not answer the bridge configuration read: %s\n",
               device.c_str(), last_outcome(session.ctrl(), method, result).text.c_str());
  return false;
}

bool show_page(DeviceSession& session, const std::string& device, bool json) {
  std::array<BYTE, kPowerInfoBytes> power{};
  std::array<BYTE, page_layout::kBytes> page{};
  // The || chain stops at the first failure, so the page read is sent only after the power read
  // has answered 1 and filled power[kPageBankByte].
  if (!answered(session, device, "GetPMInfo_USD",
                session.ctrl().GetPMInfo_USD(session.handles(), session.index(), kPowerInfoBytes,
                                             power.data())) ||
      !answered(session, device, "VendorCommand80",
                session.ctrl().VendorCommand80(session.handles(), session.index(), kReadFlag,
                                               power[kPageBankByte], 0, 0, page_layout::kBytes,
                                               page.data())))
    return false;
  if (json) {
    // The JSON object reports the same three facts as the text lines below.
    print_json({{"device", device},
                {"suspend", page[page_layout::kSuspendSwitch] != 0},
                {"timer", page_layout::timer(page)},
                {"checksum_valid", page_layout::sealed(page)}});
    return true;
  }
  std::printf("Suspend:  %s\n", page[page_layout::kSuspendSwitch] != 0 ? "on" : "off");
  std::printf("Timer:    %u\n", page_layout::timer(page));
  std::printf("Checksum: %s\n", page_layout::sealed(page) ? "valid" : "invalid");
  return true;
}

enum class Change { kNone, kSuspend, kTimer };

struct Request {
  Change change = Change::kNone;
  WORD value = 0;  // 1 or 0 for the switch, or the timer
};

// Nullopt after the usage line for arguments that ask for neither change.
std::optional<Request> parse_request(const std::vector<std::string>& arguments) {
  // No arguments asks for no change: only the page is shown.
  if (arguments.empty())
    return Request{};
  if (arguments.size() == 2 && arguments[0] == "suspend" &&
      (arguments[1] == "on" || arguments[1] == "off"))
    return Request{Change::kSuspend, static_cast<WORD>(arguments[1] == "on" ? 1 : 0)};
  if (arguments.size() == 2 && arguments[0] == "timer") {
    const std::optional<DWORD> timer = parse_number(arguments[1]);
    // A value that fails to parse, or one above 0xFFFF such as "timer 70000", falls through to the
    // usage message.
    if (timer && *timer <= kLongestTimer)
      return Request{Change::kTimer, static_cast<WORD>(*timer)};
  }
  std::fprintf(stderr, "osprey: usage: osprey bridge DEVICE [suspend on|off | timer SECONDS]\n");
  return std::nullopt;
}

// The change's method and its answer.
std::pair<const char*, int32_t> apply(DeviceSession& session, const Request& request) {
  IOspreyCtrl& ctrl = session.ctrl();
  // Any change other than kSuspend is sent as a timer; run_bridge calls this only for kSuspend or
  // kTimer.
  if (request.change == Change::kSuspend)
    return {"EnableDisableSuspned_USD",
            ctrl.EnableDisableSuspned_USD(session.handles(), session.index(),
                                          static_cast<BYTE>(request.value))};
  return {"SetTimer_USD", ctrl.SetTimer_USD(session.handles(), session.index(), request.value)};
}

}  // namespace

int run_bridge(const std::string& device, const std::vector<std::string>& arguments, bool json) {
  const std::optional<Request> request = parse_request(arguments);
  if (!request)
    return kExitUsage;
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  // The page is read only after a successful change, so the output shows what the bridge holds
  // afterwards.
  if (request->change != Change::kNone) {
    const auto [method, result] = apply(*session, *request);
    if (result != 1) {
      // arguments[0] is "suspend" or "timer" here, since a change was parsed from it.
      std::fprintf(stderr,
                   "osprey: the bridge of %s did not take the new %s: %s; run 'osprey bridge %s' "
                   "to see the settings it holds\n",
                   device.c_str(), arguments[0].c_str(),
                   last_outcome(session->ctrl(), method, result).text.c_str(), device.c_str());
      return kExitFailed;
    }
  }
  return show_page(*session, device, json) ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool
