#include "tests/app/kestrel_fixture.h"

#include "app/kestrel_texts.h"
#include "platform/trace/trace.h"
#include "usbflash/usb_access.h"

namespace app::testing {

KestrelFixture::KestrelFixture()
    : notifications_(std::make_shared<platform::devnotify::QueueSource>()),
      trace_(std::make_unique<platform::trace::Capture>()),
      clock_scope_(clock_),
      usb_scope_(bus_),
      notify_scope_(notifications_),
      process_hooks_({[this] { return std::optional<std::string>(program_folder() + "kestrel"); },
                      [this](const std::string& path) {
                        started_.push_back(path);
                        return true;
                      }}) {
  usbflash::VDR_CMD_Cnt = 0;
}

KestrelFixture::~KestrelFixture() {
  dialog_.reset();
  usbflash::VDR_CMD_Cnt = 0;
}

std::string KestrelFixture::program_folder() const {
  return folder_.path().string() + "/";
}

std::shared_ptr<sim::Px720> KestrelFixture::attach_controller(const Version& version,
                                                              sim::Px720Options options) {
  auto controller = std::make_shared<sim::Px720>(options);
  controller->set_flash(sim::make_synthetic_firmware(version));
  bus_.attach(1, 2, controller);
  return controller;
}

std::string KestrelFixture::write_default_image(const Version& version) {
  std::vector<uint8_t> image = sim::make_synthetic_firmware(version);
  return folder_
      .write(platform::trace::narrow(kDefaultImageName),
             std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))
      .string();
}

void KestrelFixture::write_config(const std::string& text) {
  folder_.write("Config.ini", text);
}

CKestrelDlg& KestrelFixture::start(KestrelSettings settings) {
  dialog_ = std::make_unique<CKestrelDlg>(window_, std::move(settings));
  dialog_->DoModal();
  return *dialog_;
}

void KestrelFixture::deliver_notifications() {
  for (const auto& watch : window_.watches())
    watch.on_readable();
}

}  // namespace app::testing
