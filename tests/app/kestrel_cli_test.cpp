/*
 * Runs cli::run in the same process against the fixture's simulated controller, with two temporary
 * files standing in for standard output and errors, plus a terminal flag and a check of access to
 * the device node. The tests cover detect, update, backup and seal in plain, terminal and JSON
 * form. Exit status 0 means success, 1 a command that failed while working, and 2 a refusal or a
 * command-line mistake. They also check where files are written (beside the image or at --output),
 * that file names are taken as raw bytes, and when permission advice is given. The helpers build
 * synthetic firmware and its sealed 0xC000-byte form to compare against, and one plain test checks
 * the parsing of common options.
 */
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "app/cli/device_permission.h"
#include "app/options.h"
#include "common/px720/image_layout.h"
#include "tests/app/kestrel_fixture.h"

namespace app::testing {
namespace {

struct Output {
  int exit_code;
  std::string out;
  std::string err;
  // Splits the output at each '\n' and drops any text after the last one: "a\nb" gives {"a"}, so a
  // final line without a newline is not counted.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      result.push_back(out.substr(start, end - start));
    return result;
  }
};

std::string read_all(std::FILE* file) {
  // Rewinds first because cli::run leaves the position at the end of what it wrote. The file is
  // closed afterwards, so each temporary file can be read only once.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class KestrelCliTest : public KestrelFixture {
 protected:
  // By default the node check reports the node as writable, so permission advice can appear only
  // in tests that pass a denying check.
  Output run(
      std::vector<const char*> args, bool terminal = false,
      cli::NodeAccessCheck node_access = [](const std::string&) {
        return platform::files::NodeAccess::kWritable;
      }) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = cli::run(args, {out, err, terminal, node_access});
    return {code, read_all(out), read_all(err)};
  }
  static void write_image(const std::string& path, const Version& version) {
    std::vector<uint8_t> image = sim::make_synthetic_firmware(version);
    ASSERT_TRUE(platform::files::write_file(path, image));
  }
  // Cuts the synthetic firmware to 0xC000 (49152) bytes before sealing it. That result is what a
  // sealed file, and the first 0xC000 bytes of flash after an update, must equal.
  static std::vector<uint8_t> sealed(const Version& version) {
    std::vector<uint8_t> image = sim::make_synthetic_firmware(version);
    image.resize(0xC000);
    usbflash::SealImage(image);
    return image;
  }
};

TEST_F(KestrelCliTest, DetectPrintsExactlyThreeLines) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output result = run({"detect"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines(),
            (std::vector<std::string>{"Current Version: 82.8.9.1", "New Version: 82.8.9.2",
                                      "UpdateNow: enabled"}));
}

TEST_F(KestrelCliTest, UpdateRefusesWhatTheDialogWouldNotOfferUnlessForced) {
  auto controller = attach_controller(kVersion02);
  write_default_image(kVersion02);
  // The controller already runs the image's version, so the update is refused with status 2.
  // Nothing goes to standard output, and no restart is ever requested from the controller.
  Output refused = run({"update"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("already runs version 82.8.9.2"), std::string::npos);
  EXPECT_NE(refused.err.find("Use --force"), std::string::npos);
  EXPECT_EQ(controller->restarts_seen(), 0u);

  Output forced = run({"update", "--force"});
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(forced.lines().back(), " FW 82.08.09.02 Update OK!");
}

// The percentages a progress display showed, in order.
std::vector<int> percents_in(const std::string& text) {
  std::vector<int> percents;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    // Walks back from each '%' over the digits in front of it. In " 33% programming" the '%' is at
    // index 3 and the non-digit before it is at 0, so "33" is read. In "100% verifying" no
    // non-digit is found, npos + 1 wraps to 0, and "100" is read.
    size_t start = text.find_last_not_of("0123456789", at - 1) + 1;
    percents.push_back(std::stoi(text.substr(start, at - start)));
  }
  return percents;
}

TEST_F(KestrelCliTest, UpdateShowsEachPhaseAndEndsWithTheMessage) {
  auto controller = attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output result = run({"update"});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines = result.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "  0% waiting for the controller");
  EXPECT_EQ(lines.back(), " FW 82.08.09.02 Update OK!");
  // Each phase line must appear somewhere in the output, and the percentages across the whole
  // output must never go down.
  for (const char* line :
       {"  0% erasing", "  0% blank check", " 33% programming", " 66% verifying", "100% verifying"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  std::vector<int> percents = percents_in(result.out);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The flash is compared only over its first 0xC000 bytes, the sealed length.
  std::vector<uint8_t> flash = controller->flash();
  flash.resize(0xC000);
  EXPECT_EQ(flash, sealed(kVersion02));
}

TEST_F(KestrelCliTest, ProgressOnATerminalMovesThroughTheWholeDownload) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output result = run({"update"}, true);
  EXPECT_EQ(result.exit_code, 0);
  // rfind(..., 0) == 0 checks for a prefix. The display starts with a carriage return and an empty
  // bar 40 characters wide, and its last frame clears the rest of the line with "\x1b[K" before
  // the newline.
  EXPECT_EQ(result.out.rfind("\r[" + std::string(40, ' ') + "]   0% waiting for the controller", 0),
            0u)
      << result.out;
  EXPECT_TRUE(result.out.ends_with("] 100% verifying\x1b[K\n FW 82.08.09.02 Update OK!\n"))
      << result.out;
  std::vector<int> percents = percents_in(result.out);
  ASSERT_FALSE(percents.empty());
  // No step in the sequence may jump by more than 2 points, so the bar passes through the whole
  // download rather than leaping across it.
  for (size_t i = 1; i < percents.size(); ++i)
    EXPECT_LE(percents[i] - percents[i - 1], 2) << "after " << percents[i - 1] << "%";
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(KestrelCliTest, JsonGivesOneObjectPerLineTheLastTheResult) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output detect = run({"detect", "--json"});
  ASSERT_EQ(detect.lines().size(), 1u);
  nlohmann::json found = nlohmann::json::parse(detect.lines()[0]);
  EXPECT_EQ(found["controller"]["version"], "82.8.9.1");
  EXPECT_EQ(found["image"]["version"], "82.8.9.2");
  EXPECT_EQ(found["update_offered"], true);

  Output update = run({"update", "--json"});
  EXPECT_EQ(update.exit_code, 0);
  std::vector<nlohmann::json> events;
  for (const std::string& line : update.lines())
    events.push_back(nlohmann::json::parse(line));  // throws on anything else
  // An update reports more than 100 progress events, and every line must parse as JSON, including
  // the final result object.
  ASSERT_GT(events.size(), 100u);
  EXPECT_EQ(events.front()["phase"], "waiting for the controller");
  EXPECT_EQ(events.back()["event"], "result");
  EXPECT_EQ(events.back()["ok"], true);
  EXPECT_EQ(events.back()["message"], " FW 82.08.09.02 Update OK!");

  // The first update left the controller on the image's version, so this run is refused. Its last
  // line is a result object that carries the exit status and the error.
  Output refused = run({"update", "--json"});  // the same version now
  EXPECT_EQ(refused.exit_code, 2);
  nlohmann::json result = nlohmann::json::parse(refused.lines().back());
  EXPECT_EQ(result["exit_status"], 2);
  EXPECT_NE(result["error"].get<std::string>().find("already runs version 82.8.9.2"),
            std::string::npos);
}

TEST_F(KestrelCliTest, ImageThatCannotBeUsedIsNamedAndNeverForced) {
  attach_controller(kVersion01);
  // The CLI reads this path when no --image is given, as the errors below show by naming it.
  std::string image = program_folder() + "PX720-APP5_82_08_09_02_20170406 - XQW.bin";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"missing", [] {}, " not found"},
      {"folder", [&] { std::filesystem::create_directory(image); },
       ": a folder, not a regular file"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0); },
       ": a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is removed first so that no case inherits the previous case's folder or FIFO.
    std::filesystem::remove(image);
    c.make();
    for (std::vector<const char*> args :
         {std::vector<const char*>{"update"}, std::vector<const char*>{"update", "--force"}}) {
      Output result = run(args);
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_NE(result.err.find("image file " + image + c.says), std::string::npos) << result.err;
      // Forcing cannot help when the image is unusable, so the error never suggests --force.
      EXPECT_EQ(result.err.find("--force"), std::string::npos) << result.err;
    }
    Output seal = run({"seal"});
    EXPECT_EQ(seal.exit_code, 1);
    EXPECT_NE(seal.err.find("seal failed: " + image + ": "), std::string::npos) << seal.err;
  }
}

TEST_F(KestrelCliTest, FailedBackupNamesTheCause) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  // A folder occupying the backup's file name makes the write fail with status 1, and the error
  // names the cause.
  std::filesystem::create_directory(program_folder() + "BackUpFW.BIN");
  Output result = run({"backup"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("backup failed: " + program_folder() +
                            "BackUpFW.BIN: a folder, not a regular file"),
            std::string::npos)
      << result.err;
}

TEST_F(KestrelCliTest, ControllerThatStopsAnsweringIsSaid) {
  // The simulated controller is set to disconnect after 200, and the backup fails before it
  // completes.
  attach_controller(kVersion01)->set_faults({.rules = {}, .disconnect_after = 200});
  write_default_image(kVersion02);
  Output result = run({"backup"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("backup failed: the controller stopped answering"), std::string::npos)
      << result.err;
}

TEST_F(KestrelCliTest, FileNamesAreBytes) {
  auto controller = attach_controller(kVersion01);
  const std::string folder = program_folder();
  // A name that is not UTF-8 is opened as itself, never as a look-alike.
  std::filesystem::create_directory(folder + "d");
  // The file "d/img.bin" holds 82.8.9.1. If the CLI opened it in place of the name given, the New
  // Version line would show that version instead.
  write_image(folder + "d/img.bin", kVersion01);
  write_image(folder + "d\xC0\xAFimg.bin", kVersion02);
  write_image(folder + "\xFF\xFE.bin", {0x82, 0x08, 0x09, 0x03});
  Output first = run({"--image", (folder + "d\xC0\xAFimg.bin").c_str(), "detect"});
  EXPECT_EQ(first.lines().at(1), "New Version: 82.8.9.2");
  Output second = run({"--image", (folder + "\xFF\xFE.bin").c_str(), "detect"});
  EXPECT_EQ(second.lines().at(1), "New Version: 82.8.9.3");

  // A folder named in Latin-1 holds the image; every command works beside it.
  const std::string latin = folder + "lat\xE9/";
  // This folder's name contains the byte E9. The backup and seal outputs land in the same folder,
  // with that byte kept unchanged in their paths.
  std::filesystem::create_directory(latin);
  const std::string image = latin + "img.bin";
  write_image(image, kVersion02);
  auto with_image = [&](const char* command) { return run({"--image", image.c_str(), command}); };
  EXPECT_EQ(with_image("detect").lines().at(1), "New Version: 82.8.9.2");
  EXPECT_EQ(with_image("update").exit_code, 0);
  Output backup = with_image("backup");
  EXPECT_EQ(backup.lines(), std::vector<std::string>{latin + "BackUpFW.BIN"});
  Output seal = with_image("seal");
  EXPECT_EQ(seal.lines(), std::vector<std::string>{latin + "FWAddCRC.BIN"});
  EXPECT_EQ(read_bytes(latin + "FWAddCRC.BIN"), sealed(kVersion02));
  // The backup runs after the update, so it must equal the sealed image of 82.8.9.2.
  EXPECT_EQ(read_bytes(latin + "BackUpFW.BIN"), sealed(kVersion02));
}

TEST_F(KestrelCliTest, FailedUpdateExitsWithOne) {
  sim::Px720Options options;
  // With the simulated controller needing 100 restarts, the update fails and exits with status 1.
  options.restarts_needed = 100;
  attach_controller(kVersion01, options);
  write_default_image(kVersion02);
  Output result = run({"update"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.lines().back(), " FW 82.08.09.02 Update Fail!");
}

TEST_F(KestrelCliTest, FlashTypeByNameOrNumber) {
  struct Case {
    const char* value;
    int exit_code;
  } cases[] = {{"sst", 0}, {"1", 0}, {"SST", 0}, {"MXIC 25L512E", 1}, {"4", 2}, {"Winbond", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The controller is attached again for each case, so an earlier successful update does not
    // leave it on the new version.
    bus_.detach_all();
    sim::Px720Options options;
    options.chip = sim::FlashChipKind::kSst;
    attach_controller(kVersion01, options);
    write_default_image(kVersion02);
    Output result = run({"update", "--flash-type", c.value});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  }
}

TEST_F(KestrelCliTest, BackupAndSealWriteBesideTheImage) {
  auto controller = attach_controller(kVersion01);
  std::string image = write_default_image(kVersion02);
  std::string folder = program_folder();

  Output backup = run({"backup"});
  EXPECT_EQ(backup.exit_code, 0) << backup.err;
  EXPECT_EQ(backup.lines(), std::vector<std::string>{folder + "BackUpFW.BIN"});
  std::vector<uint8_t> flash = controller->flash();
  flash.resize(0xC000);
  // With no --output, the backup goes beside the image and holds the first 0xC000 bytes of the
  // flash.
  EXPECT_EQ(read_bytes(folder + "BackUpFW.BIN"), flash);

  Output seal = run({"seal"});
  EXPECT_EQ(seal.exit_code, 0) << seal.err;
  EXPECT_EQ(seal.lines(), std::vector<std::string>{folder + "FWAddCRC.BIN"});
  EXPECT_EQ(read_bytes(folder + "FWAddCRC.BIN"), sealed(kVersion02));
}

TEST_F(KestrelCliTest, BackupAndSealWriteWhereOutputSays) {
  auto controller = attach_controller(kVersion01);
  write_default_image(kVersion02);
  const std::string elsewhere = program_folder() + "elsewhere/";
  std::filesystem::create_directory(elsewhere);
  std::vector<uint8_t> flash = controller->flash();
  flash.resize(0xC000);

  // --output is accepted both as a separate argument and, below, in the "--output=" form.
  Output backup = run({"backup", "--output", (elsewhere + "old.bin").c_str()});
  EXPECT_EQ(backup.exit_code, 0) << backup.err;
  EXPECT_EQ(backup.lines(), std::vector<std::string>{elsewhere + "old.bin"});
  EXPECT_EQ(read_bytes(elsewhere + "old.bin"), flash);

  // A link at the name is replaced by the file, never written through.
  const std::string target = elsewhere + "target";
  ASSERT_TRUE(platform::files::write_file(target, std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  std::filesystem::create_symlink(target, elsewhere + "sealed.bin");
  Output seal = run({"seal", ("--output=" + elsewhere + "sealed.bin").c_str()});
  EXPECT_EQ(seal.exit_code, 0) << seal.err;
  EXPECT_FALSE(std::filesystem::is_symlink(elsewhere + "sealed.bin"));
  EXPECT_EQ(read_bytes(elsewhere + "sealed.bin"), sealed(kVersion02));
  // The symlink at the output name was replaced by a regular file, and the file it pointed to
  // still holds "keep".
  EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // Nothing beside the image.
  EXPECT_FALSE(std::filesystem::exists(program_folder() + "BackUpFW.BIN"));
  EXPECT_FALSE(std::filesystem::exists(program_folder() + "FWAddCRC.BIN"));
}

TEST_F(KestrelCliTest, UpdateSavesTheOldFirmwareFirstAndStopsWhenItCannot) {
  auto controller = attach_controller(kVersion01);
  write_default_image(kVersion02);
  std::vector<uint8_t> old_flash = controller->flash();

  // Writing the backup fails here, so the update stops before erasing: the flash is unchanged and
  // no restart was requested.
  const std::string unwritable = program_folder() + "missing/old.bin";
  Output stopped = run({"update", "--backup", unwritable.c_str()});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_NE(stopped.err.find("update stopped before anything was erased: backup to " + unwritable +
                             " failed: " + unwritable),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(controller->flash(), old_flash);
  EXPECT_EQ(controller->restarts_seen(), 0u);

  const std::string backup_file = program_folder() + "old.bin";
  // When the backup works, the output names it, the file holds the old flash's first 0xC000 bytes,
  // and the flash then holds the sealed new image.
  Output updated = run({"update", "--backup", backup_file.c_str()});
  EXPECT_EQ(updated.exit_code, 0) << updated.err;
  std::vector<std::string> lines = updated.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "backup: " + backup_file), lines.end());
  EXPECT_EQ(lines.back(), " FW 82.08.09.02 Update OK!");
  old_flash.resize(0xC000);
  EXPECT_EQ(read_bytes(backup_file), old_flash);
  std::vector<uint8_t> flash = controller->flash();
  flash.resize(0xC000);
  EXPECT_EQ(flash, sealed(kVersion02));
}

TEST_F(KestrelCliTest, EveryCommandWithoutControllerSaysSoAndFails) {
  write_default_image(kVersion02);
  const struct {
    const char* command;
    int exit_code;
  } cases[] = {{"detect", 1}, {"backup", 1}, {"seal", 1}, {"update", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Output result = run({c.command});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find("no PX720 controller found"), std::string::npos) << result.err;
  }
  // In JSON, detect prints its object with "present": false and then a result line with the status
  // and the error.
  Output json = run({"detect", "--json"});
  EXPECT_EQ(json.exit_code, 1);
  ASSERT_EQ(json.lines().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(json.lines()[0])["controller"]["present"], false);
  nlohmann::json result = nlohmann::json::parse(json.lines()[1]);
  EXPECT_EQ(result["exit_status"], 1);
  EXPECT_EQ(result["error"], "no PX720 controller found");
}

// The window's texts name 82.08.09.02 whatever the image holds; the command
// line names what it wrote.
TEST_F(KestrelCliTest, ResultLineNamesTheVersionWritten) {
  const Version k03 = {0x82, 0x08, 0x09, 0x03};
  auto controller = attach_controller(kVersion01);
  write_default_image(k03);
  Output written = run({"update"});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.lines().back(), " FW 82.08.09.03 Update OK!");

  // A stall rule makes the forced update fail, and the failure line still names the version from
  // the image, 82.8.9.3.
  controller->set_faults({{{sim::Px720Faults::Rule::Action::kStall, 0xD1, 0}}});
  Output failed = run({"update", "--force"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.lines().back(), " FW 82.08.09.03 Update Fail!");
}

TEST_F(KestrelCliTest, ControllerThatMayNotBeOpenedIsNamedWithTheUdevRule) {
  using platform::files::NodeAccess;
  auto denied = [](const std::string&) { return NodeAccess::kDenied; };
  auto writable = [](const std::string&) { return NodeAccess::kWritable; };
  // With no controller attached, no node is reported even though access is denied.
  EXPECT_EQ(cli::inaccessible_controller_node(denied), std::nullopt);

  attach_controller(kVersion01);
  std::optional<std::string> node = cli::inaccessible_controller_node(denied);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(*node, "/dev/bus/usb/001/002");
  EXPECT_EQ(cli::inaccessible_controller_node(writable), std::nullopt);

  // The advice names both the node and the udev rules file.
  std::string advice = cli::permission_advice(*node);
  EXPECT_NE(advice.find(*node), std::string::npos);
  EXPECT_NE(advice.find("70-kestrel.rules"), std::string::npos);
}

TEST_F(KestrelCliTest, EveryCommandThatCannotUseTheControllerGivesThePermissionAdvice) {
  // Without write access the node opens read-only and every request fails.
  sim::Px720Faults refused;
  refused.rules = {{sim::Px720Faults::Rule::Action::kStall, -1, 0}};
  attach_controller(kVersion01)->set_faults(refused);
  write_default_image(kVersion02);
  auto denied = [](const std::string&) { return platform::files::NodeAccess::kDenied; };
  for (const char* command : {"detect", "update", "backup"}) {
    SCOPED_TRACE(command);
    Output result = run({command}, false, denied);
    // detect still exits with 0 but gives the advice; update and backup exit with 1.
    EXPECT_EQ(result.exit_code, std::string(command) == "detect" ? 0 : 1);
    EXPECT_NE(result.err.find("70-kestrel.rules"), std::string::npos) << result.err;
  }
  // Sealing needs no answer from the controller: it works and gives no advice.
  Output sealed = run({"seal"}, false, denied);
  EXPECT_EQ(sealed.exit_code, 0);
  EXPECT_EQ(sealed.err, "");
  // Allowed but broken: no advice that would send the user the wrong way.
  Output allowed = run({"update"});
  EXPECT_EQ(allowed.exit_code, 1);
  EXPECT_EQ(allowed.err.find("70-kestrel.rules"), std::string::npos) << allowed.err;
}

TEST(CommonOptionsTest, ImagePathIsMadeAbsolute) {
  const char* args[] = {"--image", "images/new.bin", "detect"};
  OptionsResult parsed = parse_common_options(args);
  ASSERT_EQ(parsed.error, "");
  KestrelSettings settings = settings_from_options(parsed.options);
  // A relative --image is resolved against the current directory. Without --image, the image path
  // stays unset.
  EXPECT_EQ(settings.image_path, (std::filesystem::current_path() / "images/new.bin").wstring());
  EXPECT_FALSE(settings_from_options(parse_common_options({}).options).image_path);
}

TEST_F(KestrelCliTest, CommandLineMistakesAreRefused) {
  for (std::vector<const char*> args : {std::vector<const char*>{},
                                        {"flash"},
                                        {"detect", "--force"},
                                        {"update", "--flash-type"},
                                        {"--image"},
                                        {"backup", "--force"},
                                        {"backup", "--output"},
                                        {"seal", "--output="},
                                        {"update", "--output", "x.bin"},
                                        {"backup", "--backup", "x.bin"},
                                        {"update", "--backup"}}) {
    // Each argument list, the empty one included, is a usage mistake: status 2 and the usage text.
    // The joined line only labels a failure.
    Output result = run(args);
    std::string line;
    for (const char* arg : args)
      line += std::string(arg) + " ";
    EXPECT_EQ(result.exit_code, 2) << line;
    EXPECT_NE(result.err.find("Usage: kestrel-cli"), std::string::npos) << line;
  }
  // An empty value after "--backup=" gets its own message in addition to the usage text.
  EXPECT_NE(run({"update", "--backup="}).err.find("--backup needs a file"), std::string::npos);
  EXPECT_EQ(run({"--help"}).exit_code, 0);
  EXPECT_EQ(run({"--version"}).out, "kestrel-cli 1.0.0\n");
}

}  // namespace
}  // namespace app::testing
