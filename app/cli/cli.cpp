/*
 * Turns a command line into one of four jobs on a PX720 controller: detect, update, backup or
 * seal. run() parses the common options, then the command and its own options into a Command,
 * starts a simulation session when one is set up, and hands the command to a Session.
 * Session::run() detects the controller and reads the image's version once, then dispatches on the
 * command. The workflow calls back through Session's WorkflowEvents overrides, which feed Report
 * with progress and, during an update, UpdateInterrupts with phase and percent. From the first
 * erase progress of an update until RunUpdate returns, a Hold routes SIGINT and SIGTERM to
 * UpdateInterrupts instead of ending the process.
 */
#include "app/cli/cli.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/device_permission.h"
#include "app/cli/report.h"
#include "app/cli/update_interrupts.h"
#include "app/component_objects.h"
#include "app/kestrel_texts.h"
#include "app/options.h"
#include "app/simulation_session.h"
#include "app/update_progress.h"
#include "app/update_workflow.h"
#include "app/version_text.h"
#include "common/px720/protocol.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/interrupt/hold.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/firmware_download.h"
#include "usbflash/spi_command_table.h"
#include "usbflash/usb_access.h"

namespace app::cli {
namespace {

// Prefixes every line this file writes to standard error, and names the program in the usage and
// version text.
constexpr const char* kProgram = "kestrel-cli";
// Shared by detect, update and the side modes, which end with it under different exit codes: 1, 2
// and 1.
constexpr const char* kNoController = "no PX720 controller found";

// One parsed command. Its name is always one of the four that parse_command accepts. An unset
// optional means the default chosen in Session: flash type 0, the file beside the image, or no
// backup.
struct Command {
  std::string name;
  // Index into usbflash::kFlashTypeNames; spi_type() turns an absent value into 0.
  std::optional<uint8_t> flash_type;
  bool force = false;
  bool json = false;
  std::optional<std::string> output;  // backup, seal: the file to write
  std::optional<std::string> backup;  // update: save the flash here first
};

// Printed to standard output for --help, and to standard error after any parse error. The common
// options' help is appended last.
std::string usage() {
  return std::string("Usage: ") + kProgram +
         " [OPTIONS] COMMAND\n"
         "\n"
         "Commands:\n"
         "  detect [--json]          show the controller's and the image file's versions\n"
         "  update [--flash-type T] [--backup FILE] [--force] [--json]\n"
         "                           write the image file into the controller's flash;\n"
         "                           --backup saves the flash to FILE first\n"
         "  backup [--flash-type T] [--output FILE] [--json]\n"
         "                           save the controller's firmware area to FILE\n"
         "                           (default BackUpFW.BIN beside the image)\n"
         "  seal [--flash-type T] [--output FILE] [--json]\n"
         "                           write the image with its CRC-16 to FILE\n"
         "                           (default FWAddCRC.BIN beside the image)\n"
         "\n"
         "T is a flash type by name or number: 0 Default, 1 SST, 2 \"MXIC 25L512E\", 3 ATMEL.\n"
         "update refuses when the window would not offer it; --force updates anyway when\n"
         "only the versions stand in the way (same version, or none in the image).\n"
         "--json prints one JSON object per line; the last one is the result.\n"
         "Once an update erases the flash, Ctrl+C and SIGTERM wait until it is written and\n"
         "verified; a second Ctrl+C within 3 s stops at once, leaving the flash unusable.\n"
         "\n"
         "Exit status: 0 done; 1 failed, or no controller found; 2 refused (bad command\n"
         "line, update not offered); 130 (SIGINT) or 143 (SIGTERM) interrupted: an update\n"
         "ran to its end first, and its result line tells how it ended.\n"
         "\n"
         "Options:\n" +
         common_options_help();
}

// Both sides are widened first, so the comparison uses the text library's wide-character case
// folding.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return platform::text::equal_ignoring_case(platform::text::widen(a), platform::text::widen(b));
}

// Accepts a name from kFlashTypeNames in any case, or its index in plain decimal. With the names
// in usage, "sst" and "1" both give 1, but "01" matches nothing.
std::optional<uint8_t> parse_flash_type(std::string_view text) {
  for (size_t i = 0; i < usbflash::kFlashTypeNames.size(); ++i) {
    if (same_ignoring_case(text, usbflash::kFlashTypeNames[i]) || text == std::to_string(i))
      return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

// "--name VALUE" or "--name=VALUE" at arguments[i]: true when it matches,
// with the value in `value` (i moved past it) or the complaint in `error`.
bool option_value(const std::vector<std::string>& arguments, size_t& i, std::string_view name,
                  std::string_view needs, std::string& value, std::string& error) {
  std::string_view arg = arguments[i];
  // The separate form takes the next argument whatever it is, even one starting with --. It
  // advances i so the caller's loop skips that argument.
  if (arg == name) {
    if (i + 1 >= arguments.size())
      error = std::string(name) + " needs " + std::string(needs);
    else
      value = arguments[++i];
  } else if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
  } else {
    return false;
  }
  // An empty value, from "--output=" or an empty next argument, is refused like a missing one.
  if (error.empty() && value.empty())
    error = std::string(name) + " needs " + std::string(needs);
  // Returns true even with an error set, so the caller stops on the complaint instead of trying
  // the other options.
  return true;
}

// The command and its own options; an error text when they make no sense.
std::string parse_command(const std::vector<std::string>& arguments, Command& command) {
  if (arguments.empty())
    return "no command given";
  // The first argument must be the command; its own options follow it.
  command.name = arguments[0];
  if (command.name != "detect" && command.name != "update" && command.name != "backup" &&
      command.name != "seal")
    return "unknown command '" + command.name + "'";
  // Only backup and seal take --output.
  const bool writes_file = command.name == "backup" || command.name == "seal";
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::string_view arg = arguments[i];
    std::string value;
    std::string error;
    // Each branch is guarded by the command, so an option meant for another command falls through
    // to the unknown-argument error. For example, backup --force and detect --flash-type are both
    // refused.
    if (arg == "--force" && command.name == "update") {
      command.force = true;
    } else if (arg == "--json") {
      command.json = true;
    } else if (command.name != "detect" &&
               option_value(arguments, i, "--flash-type", "a flash type", value, error)) {
      if (!error.empty())
        return error;
      // A later --flash-type replaces an earlier one; --output and --backup behave the same way.
      command.flash_type = parse_flash_type(value);
      if (!command.flash_type)
        return "unknown flash type '" + value + "'";
    } else if (writes_file && option_value(arguments, i, "--output", "a file", value, error)) {
      if (!error.empty())
        return error;
      command.output = value;
    } else if (command.name == "update" &&
               option_value(arguments, i, "--backup", "a file", value, error)) {
      if (!error.empty())
        return error;
      command.backup = value;
    } else {
      return "unknown argument '" + std::string(arg) + "' for " + command.name;
    }
  }
  // An empty text means the command line is valid.
  return {};
}

// Why a download failed, from its result and what it told about files.
std::string download_failure(int32_t result, const std::string& file_problem) {
  // A file complaint recorded by file_failed is returned before any look at the result code.
  if (!file_problem.empty())
    return file_problem;
  switch (result) {
    case usbflash::kDownloadReadError:
      return "the controller stopped answering while the flash was read";
    case usbflash::kDownloadCompareError:
      return "the flash read back differs from the image";
    case usbflash::kDownloadNotBlank:
      return "the flash is not blank after the erase";
    // Any other code, including unknown ones, gets the generic erase-or-no-answer text.
    default:
      return "the flash could not be erased, or the controller stopped answering";
  }
}

// Runs one parsed command against the controller and is its own workflow's event sink, so the
// workflow's callbacks land in the private overrides. command_ and streams_ are references, so the
// caller's Command and Streams must outlive the Session.
class Session final : private WorkflowEvents {
 public:
  // The style is JSON when asked for, else a bar redrawn in place when standard output is a
  // terminal, else plain lines. The image path comes from the settings, else from the default
  // image found in the program's folder, else it is the default name in that folder even when that
  // file does not exist.
  Session(const Command& command, const KestrelSettings& settings, const Streams& streams)
      : command_(command),
        streams_(streams),
        report_(streams.out, streams.err,
                command.json              ? Report::Style::kJson
                : streams.out_is_terminal ? Report::Style::kTerminal
                                          : Report::Style::kLines),
        image_(settings.image_path.value_or(
            FindDefaultImage(ProgramFolder()).value_or(ProgramFolder() + kDefaultImageName))) {}

  int run() {
    // The program's start, as the window's: the component's objects, then
    // the controller and the image.
    CreateComponentObjects();
    platform::trace::debugf(kLogApStart, kAppBuildDate);
    // The controller is detected before anything else, so every command knows device_present() and
    // the controller's version.
    workflow_.DetectDevice();
    // An image that exists has its version read. One that does not gets its file error recorded,
    // so image_problem() can tell a missing file (ENOENT) from other failures.
    if (platform::files::file_exists(platform::text::narrow(image_))) {
      usbflash::ImageVersionRead read = workflow_.ReadImageVersion(image_);
      image_version_ = read.version;
      image_problem_ = read.problem;
      if (image_has_version())
        platform::trace::debugf(kLogUpdateFwVersion, PackBcdVersion(image_version_.data()));
    } else {
      image_problem_ = platform::files::inspect_regular_file(platform::text::narrow(image_));
    }
    if (command_.name == "detect")
      return detect();
    if (command_.name == "update")
      return update();
    // Any command other than detect or update is backup or seal, because parse_command allows no
    // others.
    return side_mode(command_.name == "backup" ? usbflash::kModeBackup
                                               : usbflash::kModeWriteCrcFile);
  }

 private:
  // What the workflow reports.
  void log(std::wstring_view line) override { platform::trace::debug(line); }
  // Before the first download progress, each step shows the waiting phase at 0%. After
  // downloading_ is set, steps are ignored so they cannot overwrite the real percentage.
  void progress_step(int) override {
    if (!downloading_)
      report_.progress(kPhaseWaiting, 0);
  }
  void progress(usbflash::DownloadPhase phase, uint32_t done, uint32_t total) override {
    downloading_ = true;
    // A backup's plain output is only the file's path, for scripts.
    const bool update = command_.name == "update" && !backing_up_;
    if (!update && report_.style() == Report::Style::kLines)
      return;
    const ProgressView view = ViewOfDownload(phase, done, total, update);
    if (update) {
      // Every update progress call feeds UpdateInterrupts, so an announcement estimates the
      // remaining time from the latest percent.
      interrupts_.progress(phase, view.percent, platform::clock::monotonic_ms());
      // The hold is made once, at the first erase progress. From then on a signal no longer ends
      // the process by itself.
      if (!hold_ && phase == usbflash::DownloadPhase::kErase)
        hold_interrupts();
    }
    // During the backup before an update, the phase shows as "backing up" instead of the
    // download's own phase name.
    report_.progress(backing_up_ ? "backing up" : view.phase, view.percent);
  }
  void file_failed(const std::string& path, const platform::files::FileOutcome& why) override {
    // Only the latest complaint is kept; download_failure returns it before looking at the result
    // code.
    file_problem_ = path + ": " + why.describe();
  }

  std::string image_bytes() const { return platform::text::narrow(image_); }
  // A first byte equal to kNoVersionMark means there is no version; image_version_ starts out that
  // way.
  bool image_has_version() const { return image_version_[0] != px720::kNoVersionMark; }
  // Both the image file and the workflow's verdict on the image's version must allow the update.
  bool update_offered() const {
    return image_problem_.ok() && workflow_.UpdateOffered(image_version_);
  }
  std::string controller_version() const {
    // Shows N/A when the controller gave no version.
    return workflow_.current_version().empty()
               ? "N/A"
               : platform::text::narrow(workflow_.current_version());
  }
  std::string image_version() const {
    return image_has_version() ? platform::text::narrow(VersionText(image_version_.data())) : "N/A";
  }
  // Why the image file cannot be used; empty when it can.
  std::string image_problem() const {
    if (image_problem_.ok())
      return {};
    // A missing file gets its own wording; every other failure uses the outcome's own description.
    if (image_problem_.error == ENOENT)
      return "image file " + image_bytes() + " not found";
    return "image file " + image_bytes() + ": " + image_problem_.describe();
  }

  // When the controller could not be used: says why, if the reason is permissions.
  void explain_unusable_controller() {
    // Something is said only when the cause is a device node this user may not open.
    if (std::optional<std::string> node = inaccessible_controller_node(streams_.node_access))
      report_.error(permission_advice(*node));
  }

  // The common exit path. The error goes to standard error in every style. In JSON style a closing
  // object adds event "result", ok, exit_status and error to whatever fields the caller already
  // put in result; for example finish(1, "x") gives ok false, exit_status 1 and error "x".
  int finish(int exit_code, const std::string& error, nlohmann::json result = {}) {
    if (!error.empty())
      report_.error(error);
    if (report_.style() == Report::Style::kJson) {
      result["event"] = "result";
      result["ok"] = exit_code == kExitOk;
      result["exit_status"] = exit_code;
      if (!error.empty())
        result["error"] = error;
      report_.json(result);
    }
    return exit_code;
  }

  int detect() {
    if (report_.style() == Report::Style::kJson) {
      // In JSON an unknown version stays null, while the plain output shows N/A.
      nlohmann::json image = {{"path", image_bytes()}, {"version", nullptr}};
      if (image_has_version())
        image["version"] = image_version();
      if (std::string problem = image_problem(); !problem.empty())
        image["problem"] = problem;
      nlohmann::json controller = {{"present", workflow_.device_present()}, {"version", nullptr}};
      if (workflow_.version_answered())
        controller["version"] = controller_version();
      report_.json({{"event", "detect"},
                    {"controller", controller},
                    {"image", image},
                    {"update_offered", update_offered()}});
    } else {
      // These three lines use the labels the window shows.
      report_.line("Current Version: " + controller_version());
      report_.line("New Version: " + image_version());
      report_.line(std::string("UpdateNow: ") + (update_offered() ? "enabled" : "disabled"));
      // A missing image shows as N/A; one that is there but unusable is explained.
      if (image_problem_.error != ENOENT && !image_problem_.ok())
        report_.error(image_problem());
    }
    // Only a missing controller fails. A controller that is present but gave no version still
    // exits 0, after any permission hint.
    if (!workflow_.device_present() || !workflow_.version_answered())
      explain_unusable_controller();
    // As lsusb -d does: a search that finds nothing fails.
    if (!workflow_.device_present())
      return finish(kExitFailed, kNoController);
    return kExitOk;
  }

  // Why "UpdateNow" is not offered although the image can be read.
  std::string version_refusal() const {
    // Called only when update_offered() is false while the image itself is usable, so the cause is
    // taken to be the versions.
    if (!image_has_version())
      return "the image file carries no valid version";
    return "the controller already runs version " + controller_version();
  }

  int update() {
    // The checks run in a fixed order: controller present, image usable, then update offered or
    // forced. Each refusal exits with status 2 before the flash is touched.
    if (!workflow_.device_present()) {
      explain_unusable_controller();
      return finish(kExitRefused, std::string("update not offered: ") + kNoController);
    }
    if (std::string problem = image_problem(); !problem.empty())
      return finish(kExitRefused, "update not offered: " + problem);
    if (!update_offered()) {
      if (!command_.force)
        return finish(kExitRefused, "update not offered: " + version_refusal() +
                                        ". Use --force to update anyway.");
      report_.error("update not offered (" + version_refusal() + "); going ahead as --force asks.");
    }
    // A requested backup must succeed first. If it fails, the command ends with status 1 and
    // nothing has been erased.
    if (command_.backup && !back_up_first(*command_.backup))
      return finish(kExitFailed, "update stopped before anything was erased: backup to " +
                                     *command_.backup +
                                     " failed: " + download_failure(backup_result_, file_problem_));
    // RunUpdate blocks until the download ends. The hold it caused at the erase is dropped right
    // after, so signals act normally again, while held_signal() keeps the first request.
    UpdateOutcome outcome = workflow_.RunUpdate(image_, spi_type());
    hold_.reset();
    int status = kExitOk;
    std::string error;
    nlohmann::json result;
    if (outcome.result == usbflash::kDownloadOk) {
      result["message"] = result_message(kMsgUpdateOk);
    } else {
      result["message"] = result_message(kMsgUpdateFail);
      status = kExitFailed;
      // When controller_ready is false the download never began, so the result code is not used
      // for the explanation.
      error = "update failed: " +
              (outcome.controller_ready
                   ? download_failure(outcome.result, file_problem_)
                   : std::string("the controller did not get ready for programming"));
      explain_unusable_controller();
    }
    // The message is printed in the plain styles and kept in the JSON result.
    report_.line(result["message"]);
    // A held signal overrides the status, even 0 or 1; SIGINT (2) gives 130. The error text, if
    // any, still tells how the update ended.
    if (const int signal = interrupts_.held_signal(); signal != 0) {
      const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
      report_.error("interrupted by " + name + "; the update was let finish first");
      result["interrupted"] = name;
      status = UpdateInterrupts::exit_status(signal);
    }
    return finish(status, error, result);
  }

  // From the erase to the end of the verify, Ctrl-C and SIGTERM are held.
  void hold_interrupts() {
    // The callback runs on the thread that receives the signals, not on the update's thread, so it
    // writes through say() instead of report_.
    hold_ = std::make_unique<platform::interrupt::Hold>([this](int signal) {
      const uint64_t now = platform::clock::monotonic_ms();
      switch (interrupts_.on_request(signal, now)) {
        // The first request is announced with an estimate of the time left. Later requests outside
        // the stop window are held silently.
        case UpdateInterrupts::Action::kAnnounce:
          say(interrupts_.announcement(now));
          break;
        case UpdateInterrupts::Action::kHold:
          break;
        case UpdateInterrupts::Action::kStopNow:
          say("stopped at once: " + interrupts_.flash_state() +
              ". Run the update again before the controller is unplugged.");
          // std::_Exit ends the process without running destructors or atexit handlers.
          std::_Exit(UpdateInterrupts::exit_status(signal));
      }
    });
  }

  // A line on standard error from the thread that receives the requests,
  // apart from Report, which belongs to the update's thread.
  void say(const std::string& text) {
    // On a terminal a leading newline first moves off the progress bar's line.
    std::fprintf(streams_.err, "%s%s: %s\n", streams_.out_is_terminal ? "\n" : "", kProgram,
                 text.c_str());
  }

  // Flash type 0 is used when none was given.
  uint8_t spi_type() const { return command_.flash_type.value_or(0); }

  // The controller's firmware area into `file`, before an update writes it.
  bool back_up_first(const std::string& file) {
    // backing_up_ switches progress to the backup display while RunSideMode runs. Both flags are
    // cleared afterwards, so the update's waiting steps and its own progress show afresh.
    backing_up_ = true;
    backup_result_ = workflow_.RunSideMode(usbflash::kModeBackup, image_, spi_type(), file);
    backing_up_ = false;
    downloading_ = false;
    // On failure backup_result_ keeps the code, so update() can explain it.
    if (backup_result_ != usbflash::kDownloadOk)
      return false;
    if (report_.style() == Report::Style::kJson)
      report_.json({{"event", "backup"}, {"path", file}});
    else
      report_.line("backup: " + file);
    return true;
  }

  // The window's fixed result text, but naming the image's version when it
  // is another than the one that text names.
  std::string result_message(const wchar_t* fixed) const {
    std::string message = platform::text::narrow(fixed);
    if (!image_has_version())
      return message;
    char written[16];
    std::snprintf(written, sizeof written, "%02x.%02x.%02x.%02x", image_version_[0],
                  image_version_[1], image_version_[2], image_version_[3]);
    // Only the first occurrence of kMsgUpdateVersion is replaced; a text without it is returned
    // unchanged.
    const size_t at = message.find(kMsgUpdateVersion);
    if (at != std::string::npos)
      message.replace(at, std::string_view(kMsgUpdateVersion).size(), written);
    return message;
  }

  int side_mode(uint8_t mode) {
    const std::string what = mode == usbflash::kModeBackup ? "backup" : "seal";
    // Unlike update, a missing controller here is a failure (1), not a refusal (2).
    if (!workflow_.device_present()) {
      explain_unusable_controller();
      return finish(kExitFailed, what + " failed: " + kNoController);
    }
    // Without --output, the file goes into the image's folder: replace_filename keeps the
    // directory and swaps in the backup or CRC file name.
    const std::string written = command_.output.value_or(
        std::filesystem::path(image_bytes())
            .replace_filename(mode == usbflash::kModeBackup ? usbflash::kBackupFileName
                                                            : usbflash::kCrcFileName)
            .string());
    int32_t result = workflow_.RunSideMode(mode, image_, spi_type(), written);
    if (result != usbflash::kDownloadOk) {
      explain_unusable_controller();
      return finish(kExitFailed, what + " failed: " + download_failure(result, file_problem_));
    }
    // The path alone is the plain output, for scripts; in JSON style it goes into the result
    // object.
    report_.line(written);
    return finish(kExitOk, {}, {{"path", written}});
  }

  const Command& command_;
  const Streams& streams_;
  Report report_;
  // Reports back through this Session's WorkflowEvents overrides.
  UpdateWorkflow workflow_{*this};
  const std::wstring image_;
  usbflash::BinVersion image_version_ = {px720::kNoVersionMark, 0, 0, 0};
  platform::files::FileOutcome image_problem_;
  std::string file_problem_;  // what a download said about a file it could not use
  // Set by the first progress call; it stops progress_step's waiting display.
  bool downloading_ = false;
  bool backing_up_ = false;  // the backup before an update runs
  // Shared between the update's thread and the signal-receiving thread.
  UpdateInterrupts interrupts_;
  // Present only from the first erase progress of an update until RunUpdate returns.
  std::unique_ptr<platform::interrupt::Hold> hold_;
  // Result of the backup taken before an update; it stays kDownloadOk when no backup was taken.
  int32_t backup_result_ = usbflash::kDownloadOk;
};

}  // namespace

int run(std::span<const char* const> args, const Streams& streams) {
  // Standard output carries the command's results; the USB layer's console
  // lines join the debug trace (--trace).
  platform::trace::set_stdout_lines_to_debug(true);
  OptionsResult parsed = parse_common_options(args);
  const CommonOptions& options = parsed.options;
  if (!parsed.error.empty()) {
    // Any parse failure prints the usage after the complaint and exits with status 2.
    std::fprintf(streams.err, "%s: %s\n%s", kProgram, parsed.error.c_str(), usage().c_str());
    return kExitRefused;
  }
  // --help and --version are answered before the command is parsed, so they work without a
  // command.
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
  // Common options are applied only after the command itself has parsed without error.
  if (std::string problem = apply_common_options(options); !problem.empty()) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, problem.c_str());
    return kExitRefused;
  }
  std::string simulation_error;
  std::unique_ptr<SimulationSession> simulation = SimulationSession::start(simulation_error);
  // The session pointer may be empty without an error; only an error stops the program here.
  if (!simulation_error.empty()) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, simulation_error.c_str());
    return kExitRefused;
  }

  // The Session is a temporary, destroyed before the simulation is saved.
  const int status = Session(command, settings_from_options(options), streams).run();
  // A failed save replaces the command's own status with 1.
  if (simulation && !simulation->save(simulation_error)) {
    std::fprintf(streams.err, "%s: %s\n", kProgram, simulation_error.c_str());
    return kExitFailed;
  }
  return status;
}

}  // namespace app::cli
