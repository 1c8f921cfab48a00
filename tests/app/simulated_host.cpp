/*
 * Builds and tears down the fake surroundings for updater tests. Scoped members, declared after
 * the objects they install, come up after those objects and go down before them. The process hooks
 * report the program path inside the temp folder and record each started path instead of launching
 * it.
 */
#include "tests/app/simulated_host.h"

#include "app/kestrel_texts.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/usb_access.h"

namespace app::testing {

SimulatedHost::SimulatedHost()
    : notifications_(std::make_shared<platform::devnotify::QueueSource>()),
      clock_scope_(clock_),
      usb_scope_(bus_),
      notify_scope_(notifications_),
      process_hooks_({[this] { return std::optional<std::string>(program_folder() + "kestrel"); },
                      [this](const std::string& path) {
                        started_.push_back(path);
                        return true;
                      }}) {
  // Resets the global usbflash::VDR_CMD_Cnt here and again in the destructor, so a count from one
  // test never carries into the next.
  usbflash::VDR_CMD_Cnt = 0;
}

SimulatedHost::~SimulatedHost() {
  usbflash::VDR_CMD_Cnt = 0;
}

std::string SimulatedHost::program_folder() const {
  return folder_.path().string() + "/";
}

std::shared_ptr<sim::Px720> SimulatedHost::attach_controller(const Version& version,
                                                             sim::Px720Options options) {
  auto controller = std::make_shared<sim::Px720>(options);
  // The controller's flash holds synthetic firmware built for `version`, so it reports that
  // version when asked.
  controller->set_flash(sim::make_synthetic_firmware(version));
  bus_.attach(1, 2, controller);
  return controller;
}

std::string SimulatedHost::write_default_image(const Version& version) {
  // Writes the same kind of synthetic firmware under kDefaultImageName and returns the path of the
  // written file.
  std::vector<uint8_t> image = sim::make_synthetic_firmware(version);
  return folder_
      .write(platform::text::narrow(kDefaultImageName),
             std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))
      .string();
}

void SimulatedHost::write_config(const std::string& text) {
  folder_.write("Config.ini", text);
}

}  // namespace app::testing
