#include "app/cli/cli.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/device_permission.h"
#include "app/cli/text_dialog_window.h"
#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/options.h"
#include "app/simulation_session.h"
#include "platform/trace/trace.h"
#include "usbflash/firmware_download.h"
#include "usbflash/spi_command_table.h"
#include "usbflash/usb_access.h"

namespace app::cli {
namespace {

constexpr const char* kProgram = "kestrel-cli";

struct Command {
  std::string name;
  std::optional<uint8_t> flash_type;
  bool force = false;
};

std::string usage() {
  return std::string("Usage: ") + kProgram +
         " [OPTIONS] COMMAND\n"
         "\n"
         "Commands:\n"
         "  detect                   show the controller's and the image file's versions\n"
         "  update [--flash-type T] [--force]\n"
         "                           write the image file into the controller's flash\n"
         "  backup [--flash-type T]  save the controller's firmware area to BackUpFW.BIN\n"
         "  seal [--flash-type T]    write the image with its CRC-16 to FWAddCRC.BIN\n"
         "\n"
         "T is a flash type by name or number: 0 Default, 1 SST, 2 \"MXIC 25L512E\", 3 ATMEL.\n"
         "update refuses when the dialog would not offer it (no controller, no valid image,\n"
         "or the same version); --force updates anyway.\n"
         "\n"
         "Options:\n" +
         common_options_help();
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::optional<uint8_t> parse_flash_type(std::string_view text) {
  for (size_t i = 0; i < usbflash::kFlashTypeNames.size(); ++i) {
    if (same_ignoring_case(text, usbflash::kFlashTypeNames[i]) || text == std::to_string(i))
      return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

// The command and its own options; an error text when they make no sense.
std::string parse_command(const std::vector<std::string>& arguments, Command& command) {
  if (arguments.empty())
    return "no command given";
  command.name = arguments[0];
  if (command.name != "detect" && command.name != "update" && command.name != "backup" &&
      command.name != "seal")
    return "unknown command '" + command.name + "'";
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::string_view arg = arguments[i];
    if (arg == "--force" && command.name == "update") {
      command.force = true;
    } else if ((arg == "--flash-type" || arg.starts_with("--flash-type=")) &&
               command.name != "detect") {
      std::string value;
      if (arg == "--flash-type") {
        if (i + 1 >= arguments.size())
          return "--flash-type needs a flash type";
        value = arguments[++i];
      } else {
        value = std::string(arg.substr(arg.find('=') + 1));
      }
      command.flash_type = parse_flash_type(value);
      if (!command.flash_type)
        return "unknown flash type '" + value + "'";
    } else {
      return "unknown argument '" + std::string(arg) + "' for " + command.name;
    }
  }
  return {};
}

class Session {
 public:
  Session(const Command& command, const KestrelSettings& settings, const Streams& streams)
      : command_(command),
        streams_(streams),
        window_(streams.out, streams.err, streams.out_is_terminal),
        dialog_(window_, settings),
        settings_(settings) {}

  int run() {
    window_.set_session([this] {
      window_.show_messages_on_output(true);
      exit_code_ = run_command();
    });
    dialog_.DoModal();
    return exit_code_;
  }

 private:
  int run_command() {
    if (command_.name == "detect")
      return detect();
    if (command_.flash_type) {
      window_.set_list_selection(IDC_FLASH_TYPE, *command_.flash_type);
      dialog_.OnCommand(IDC_FLASH_TYPE, ui::CommandCode::kSelectionChange);
    }
    if (command_.name == "update")
      return update();
    return side_mode(command_.name == "backup" ? usbflash::kModeBackup
                                               : usbflash::kModeWriteCrcFile);
  }

  void line(const std::string& text) { std::fprintf(streams_.out, "%s\n", text.c_str()); }
  void error(const std::string& text) {
    std::fprintf(streams_.err, "%s: %s\n", kProgram, text.c_str());
  }

  // When the controller could not be used: says why, if the reason is permissions.
  void explain_unusable_controller() {
    if (std::optional<std::string> node = inaccessible_controller_node(streams_.node_access))
      error(permission_advice(*node));
  }

  int detect() {
    line("Current Version: " + platform::trace::narrow(window_.item_text(IDC_CUR_VERSION)));
    line("New Version: " + platform::trace::narrow(window_.item_text(IDC_NEW_VERSION)));
    line(std::string("UpdateNow: ") +
         (window_.is_item_enabled(IDC_UPDATE_NOW) ? "enabled" : "disabled"));
    std::fflush(streams_.out);
    if (!dialog_.device_present() || dialog_.spi_version()[0] == 0)
      explain_unusable_controller();
    return kExitOk;
  }

  // Why "UpdateNow" is not offered.
  std::string refusal() const {
    if (!dialog_.device_present())
      return "no PX720 controller found";
    if (dialog_.firmware_path().empty())
      return "image file " + platform::trace::narrow(image_path()) + " not found";
    std::wstring next = window_.item_text(IDC_NEW_VERSION);
    if (next == kTextNotAvailable)
      return "the image file carries no valid version";
    return "the controller already runs version " +
           platform::trace::narrow(dialog_.current_version());
  }

  int update() {
    if (!window_.is_item_enabled(IDC_UPDATE_NOW)) {
      if (!command_.force) {
        error("update not offered: " + refusal() + ". Use --force to update anyway.");
        if (!dialog_.device_present())
          explain_unusable_controller();
        return kExitRefused;
      }
      error("update not offered (" + refusal() + "); going ahead as --force asks.");
    }
    window_.show_progress(true);
    dialog_.OnCommand(IDC_UPDATE_NOW, ui::CommandCode::kButtonClicked);
    if (dialog_.update_done())
      return kExitOk;
    explain_unusable_controller();
    return kExitFailed;
  }

  // The image path the side modes work beside: the file in use, else the
  // one that would be used.
  std::wstring image_path() const {
    if (!dialog_.firmware_path().empty())
      return dialog_.firmware_path();
    return settings_.image_path.value_or(dialog_.program_folder() + kDefaultImageName);
  }

  int side_mode(uint8_t mode) {
    if (!dialog_.device_present()) {
      error("no PX720 controller found");
      explain_unusable_controller();
      return kExitFailed;
    }
    std::wstring image = image_path();
    int32_t result = usbflash::Libusb_FW_DL(mode, image, dialog_.spi_index());
    std::filesystem::path written =
        std::filesystem::path(platform::trace::narrow(image))
            .replace_filename(mode == usbflash::kModeBackup ? usbflash::kBackupFileName
                                                            : usbflash::kCrcFileName);
    if (result != usbflash::kDownloadOk) {
      error(std::string(mode == usbflash::kModeBackup ? "backup" : "seal") + " failed (result " +
            std::to_string(result) + "); run with --trace for details");
      explain_unusable_controller();
      return kExitFailed;
    }
    line(written.string());
    return kExitOk;
  }

  const Command& command_;
  const Streams& streams_;
  TextDialogWindow window_;
  CKestrelDlg dialog_;
  KestrelSettings settings_;
  int exit_code_ = kExitFailed;
};

}  // namespace

int run(std::span<const char* const> args, const Streams& streams) {
  // Standard output carries the command's results; the USB layer's console
  // lines join the debug trace (--trace).
  platform::trace::set_stdout_lines_to_debug(true);
  OptionsResult parsed = parse_common_options(args);
  const CommonOptions& options = parsed.options;
  if (!parsed.error.empty()) {
    std::fprintf(streams.err, "%s: %s\n%s", kProgram, parsed.error.c_str(), usage().c_str());
    return kExitRefused;
  }
  if (options.help) {
    std::fputs(usage().c_str(), streams.out);
    return kExitOk;
  }
  if (options.version) {
    std::fprintf(streams.out, "%s\n", version_line(kProgram).c_str());
    return kExitOk;
  }
  Command command;
  if (std::string problem = parse_command(options.arguments, command); !problem.empty()) {
    std::fprintf(streams.err, "%s: %s\n%s", kProgram, problem.c_str(), usage().c_str());
    return kExitRefused;
  }
  if (std::string problem = apply_common_options(options); !problem.empty()) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, problem.c_str());
    return kExitRefused;
  }
  std::string simulation_error;
  std::unique_ptr<SimulationSession> simulation = SimulationSession::start(simulation_error);
  if (!simulation_error.empty()) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, simulation_error.c_str());
    return kExitRefused;
  }

  const int status = Session(command, settings_from_options(options), streams).run();
  if (simulation && !simulation->save(simulation_error)) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, simulation_error.c_str());
    return kExitFailed;
  }
  return status;
}

}  // namespace app::cli
