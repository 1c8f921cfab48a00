#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/cli/device_permission.h"
#include "app/options.h"
#include "tests/app/kestrel_fixture.h"
#include "usbflash/image_layout.h"

namespace app::testing {
namespace {

struct Output {
  int exit_code;
  std::string out;
  std::string err;
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      result.push_back(out.substr(start, end - start));
    return result;
  }
};

std::string read_all(std::FILE* file) {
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
  Output refused = run({"update"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("already runs version 82.8.9.2"), std::string::npos);
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(controller->restarts_seen(), 0u);

  Output forced = run({"update", "--force"});
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(forced.lines().back(), " FW 82.08.09.02 Update OK!");
}

TEST_F(KestrelCliTest, UpdateShowsProgressAndEndsWithTheMessage) {
  auto controller = attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output result = run({"update"});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines = result.lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"progress 0/200 (0%)", "progress 33/200 (16%)",
                                             "progress 100/200 (50%)", "progress 200/200 (100%)",
                                             " FW 82.08.09.02 Update OK!"}));
  std::vector<uint8_t> flash = controller->flash();
  flash.resize(0xC000);
  EXPECT_EQ(flash, sealed(kVersion02));
}

TEST_F(KestrelCliTest, ProgressIsABarOnATerminal) {
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  Output result = run({"update"}, true);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("\r[" + std::string(40, ' ') + "]   0%", 0), 0u) << result.out;
  EXPECT_TRUE(
      result.out.ends_with("\r[" + std::string(40, '#') + "] 100%\n FW 82.08.09.02 Update OK!\n"))
      << result.out;
  EXPECT_EQ(result.out.find("progress "), std::string::npos);
}

TEST_F(KestrelCliTest, FailedUpdateExitsWithOne) {
  sim::Px720Options options;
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
  EXPECT_EQ(read_bytes(folder + "BackUpFW.BIN"), flash);

  Output seal = run({"seal"});
  EXPECT_EQ(seal.exit_code, 0) << seal.err;
  EXPECT_EQ(seal.lines(), std::vector<std::string>{folder + "FWAddCRC.BIN"});
  EXPECT_EQ(read_bytes(folder + "FWAddCRC.BIN"), sealed(kVersion02));
}

TEST_F(KestrelCliTest, BackupWithoutControllerFails) {
  write_default_image(kVersion02);
  Output result = run({"backup"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("no PX720 controller found"), std::string::npos);
}

TEST_F(KestrelCliTest, ControllerThatMayNotBeOpenedIsNamedWithTheUdevRule) {
  using platform::files::NodeAccess;
  auto denied = [](const std::string&) { return NodeAccess::kDenied; };
  auto writable = [](const std::string&) { return NodeAccess::kWritable; };
  EXPECT_EQ(cli::inaccessible_controller_node(denied), std::nullopt);

  attach_controller(kVersion01);
  std::optional<std::string> node = cli::inaccessible_controller_node(denied);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(*node, "/dev/bus/usb/001/002");
  EXPECT_EQ(cli::inaccessible_controller_node(writable), std::nullopt);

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
  EXPECT_EQ(settings.image_path, (std::filesystem::current_path() / "images/new.bin").wstring());
  EXPECT_FALSE(settings_from_options(parse_common_options({}).options).image_path);
}

TEST_F(KestrelCliTest, CommandLineMistakesAreRefused) {
  for (std::vector<const char*> args : {std::vector<const char*>{},
                                        {"flash"},
                                        {"detect", "--force"},
                                        {"update", "--flash-type"},
                                        {"--image"},
                                        {"backup", "--force"}}) {
    Output result = run(args);
    EXPECT_EQ(result.exit_code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err.find("Usage: kestrel-cli"), std::string::npos);
  }
  EXPECT_EQ(run({"--help"}).exit_code, 0);
  EXPECT_EQ(run({"--version"}).out, "kestrel-cli 0.0.0.7\n");
}

}  // namespace
}  // namespace app::testing
