// Runs the real kestrel-cli against a simulation folder: an update, then a
// backup in a second process that reads back what the first one wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/command_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSealedLength = 49150;

using testing_support::shell_quoted;

struct CliRun {
  int exit_code;
  std::vector<std::string> lines;
};

CliRun run_command(const std::string& command) {
  testing_support::CommandOutcome run = testing_support::run_command(command);
  return {run.status, run.lines()};
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// CRC-16/USB, written out here so the check does not lean on the code under test.
uint16_t reference_crc(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

class CliSimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cli = std::getenv("KESTREL_CLI");
    const char* demo = std::getenv("KESTREL_DEMO_IMAGE");
    ASSERT_TRUE(cli && demo) << "KESTREL_CLI and KESTREL_DEMO_IMAGE must be set";
    cli_ = cli;
    image_ = folder_.path() / "image.bin";
    fs::copy_file(demo, image_);
  }
  std::string machine_folder() const { return (folder_.path() / "sim").string(); }
  // kestrel-cli on the demo image, the machine chosen by `environment` (shell
  // assignments) or `options`, as a user would choose it.
  CliRun cli_with(const std::string& environment, const std::string& options,
                  const std::string& arguments) {
    return run_command(environment + " " + shell_quoted(cli_) + " " + options + " --image " +
                       shell_quoted(image_.string()) + " " + arguments);
  }
  CliRun cli(const std::string& arguments) {
    return cli_with("", "--simulate=" + shell_quoted(machine_folder()), arguments);
  }
  testing_support::TempFolder folder_;
  std::string cli_;
  fs::path image_;
};

TEST_F(CliSimulationTest, ReferenceCrcMatchesTheCatalogue) {
  const char* check = "123456789";
  EXPECT_EQ(reference_crc(reinterpret_cast<const uint8_t*>(check), 9), 0xB4C8);
}

TEST_F(CliSimulationTest, UpdateThenBackupReadsBackTheSealedImage) {
  CliRun detect = cli("detect");
  EXPECT_EQ(detect.exit_code, 0);
  EXPECT_EQ(detect.lines,
            (std::vector<std::string>{"Current Version: 82.8.9.1", "New Version: 82.8.9.2",
                                      "UpdateNow: enabled"}));

  CliRun update = cli("update");
  EXPECT_EQ(update.exit_code, 0);
  ASSERT_FALSE(update.lines.empty());
  EXPECT_EQ(update.lines.back(), " FW 82.08.09.02 Update OK!");

  CliRun backup = cli("backup");
  EXPECT_EQ(backup.exit_code, 0);
  fs::path written = folder_.path() / "BackUpFW.BIN";
  EXPECT_EQ(backup.lines, std::vector<std::string>{written.string()});

  std::vector<uint8_t> image = read_bytes(image_);
  std::vector<uint8_t> saved = read_bytes(written);
  ASSERT_GE(image.size(), kSealedLength);
  ASSERT_EQ(saved.size(), kSealedLength + 2);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kSealedLength, saved.begin()));
  uint16_t crc = reference_crc(image.data(), kSealedLength);
  EXPECT_EQ(saved[kSealedLength], crc & 0xFF);
  EXPECT_EQ(saved[kSealedLength + 1], crc >> 8);

  // The controller now runs the image: nothing more is offered.
  CliRun again = cli("detect");
  EXPECT_EQ(again.lines.at(0), "Current Version: 82.8.9.2");
  EXPECT_EQ(again.lines.at(2), "UpdateNow: disabled");
  EXPECT_EQ(cli("update").exit_code, 2);
}

TEST_F(CliSimulationTest, TraceShowsEachMessageOnALineOfItsOwn) {
  CliRun trace = cli_with("", "--simulate --trace", "detect 2>&1 >/dev/null");
  EXPECT_EQ(trace.exit_code, 0);
  EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "---CALL: AccessDevice(9)---"),
            trace.lines.end());
  EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "AP UpdateFWVersion:52080902"),
            trace.lines.end());
}

TEST_F(CliSimulationTest, EnvironmentChoosesTheFolderLikeTheOption) {
  CliRun update = cli_with("QRT_SIMULATE=" + shell_quoted(machine_folder()), "", "update");
  EXPECT_EQ(update.exit_code, 0);
  ASSERT_FALSE(update.lines.empty());
  EXPECT_EQ(update.lines.back(), " FW 82.08.09.02 Update OK!");
  EXPECT_TRUE(fs::exists(fs::path(machine_folder()) / "scenario.json"));
  EXPECT_EQ(cli("detect").lines.at(0), "Current Version: 82.8.9.2");
}

TEST_F(CliSimulationTest, SimulateAloneIsTheDefaultMachineInMemory) {
  const std::vector<std::string> offered = {"Current Version: 82.8.9.1", "New Version: 82.8.9.2",
                                            "UpdateNow: enabled"};
  EXPECT_EQ(cli_with("", "--simulate", "detect").lines, offered);
  CliRun update = cli_with("QRT_SIMULATE=1", "", "update");
  EXPECT_EQ(update.exit_code, 0);
  ASSERT_FALSE(update.lines.empty());
  EXPECT_EQ(update.lines.back(), " FW 82.08.09.02 Update OK!");
  // Nothing was kept: the next run finds the old firmware again.
  EXPECT_EQ(cli_with("", "--simulate", "detect").lines, offered);
  EXPECT_FALSE(fs::exists(machine_folder()));
}

}  // namespace

namespace {

TEST_F(CliSimulationTest, ConcurrentRunsOnOneFolderTakeTurnsAndKeepTheUpdate) {
  const char* osprey = std::getenv("OSPREY_TOOL");
  ASSERT_TRUE(osprey) << "OSPREY_TOOL must be set";
  ASSERT_EQ(cli("detect").exit_code, 0);
  const std::string dir = shell_quoted(folder_.path().string());
  const std::string simulate = "--simulate=" + shell_quoted(machine_folder());
  const std::string kestrel =
      shell_quoted(cli_) + " " + simulate + " --image " + shell_quoted(image_.string());
  // Every run's exit status lands in a file of its own; 134 would be an abort.
  const std::string script =
      "cd " + dir + "; { " + kestrel + " update >update.out 2>&1; echo $? >update.rc; } & " +
      "for i in 1 2 3 4 5 6 7 8; do { " + kestrel +
      " detect >/dev/null 2>&1; echo $? >detect$i.rc; " + shell_quoted(osprey) + " " + simulate +
      " disks >/dev/null 2>&1; echo $? >disks$i.rc; } & done; wait";
  ASSERT_EQ(run_command("bash -c " + shell_quoted(script)).exit_code, 0);

  const auto status = [&](const std::string& name) {
    std::ifstream in(folder_.path() / (name + ".rc"));
    int value = -1;
    in >> value;
    return value;
  };
  EXPECT_EQ(status("update"), 0);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(status("detect" + std::to_string(i)), 0) << i;
    EXPECT_EQ(status("disks" + std::to_string(i)), 0) << i;
  }
  EXPECT_EQ(cli("detect").lines.at(0), "Current Version: 82.8.9.2");
}

TEST_F(CliSimulationTest, AStateFolderThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  ASSERT_EQ(cli("detect").exit_code, 0);
  const fs::path state = fs::path(machine_folder()) / "state";
  fs::remove_all(state);
  std::ofstream(state) << "in the way";
  CliRun update = cli_with("", "--simulate=" + shell_quoted(machine_folder()), "update 2>&1");
  EXPECT_EQ(update.exit_code, 2);
  ASSERT_FALSE(update.lines.empty());
  EXPECT_NE(update.lines.front().find("state"), std::string::npos) << update.lines.front();
  EXPECT_EQ(std::count_if(update.lines.begin(), update.lines.end(),
                          [](const std::string& line) {
                            return line.find("Update OK") != std::string::npos;
                          }),
            0);
}

}  // namespace

namespace {

// kestrel-cli started with its standard output and its errors in pipes.
// Standard output's pipe holds one page, less than an update's progress, and
// is read a byte at a time, so the update stays at most a page ahead of what
// the test has seen: a request sent after a given line arrives while the
// update still runs.
class ChildCli {
 public:
  explicit ChildCli(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return;
    ::fcntl(out[0], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = unbuffered(out[0]);
    err_ = unbuffered(err[0]);
  }
  ~ChildCli() {
    if (pid_ > 0 && status_ == kRunning) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (std::FILE* file : {out_, err_})
      if (file != nullptr)
        std::fclose(file);
  }
  bool started() const { return pid_ > 0 && out_ != nullptr && err_ != nullptr; }

  // Reads lines of standard output, or of the errors, until one holds
  // `text`; false at the end.
  bool read_until(const std::string& text) { return read_until(out_, text); }
  bool read_errors_until(const std::string& text) { return read_until(err_, text); }
  void send(int signal) { ::kill(pid_, signal); }
  // Reads both to the end, then the exit status; minus the signal that ended it.
  int wait() {
    rest_ = read_all(out_);
    errors_ += read_all(err_);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return status_;
  }
  // Standard output after the last line read_until() took.
  const std::string& rest() const { return rest_; }
  // Every error line.
  const std::string& errors() const { return errors_; }

 private:
  static constexpr int kRunning = 1000;

  static std::FILE* unbuffered(int fd) {
    std::FILE* file = ::fdopen(fd, "r");
    if (file != nullptr)
      std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }
  bool read_until(std::FILE* file, const std::string& text) {
    char* line = nullptr;
    size_t size = 0;
    bool found = false;
    while (!found && ::getline(&line, &size, file) > 0) {
      if (file == err_)
        errors_ += line;
      found = std::string(line).find(text) != std::string::npos;
    }
    std::free(line);
    return found;
  }
  static std::string read_all(std::FILE* file) {
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
      text += static_cast<char>(c);
    return text;
  }

  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  int status_ = kRunning;
  std::string rest_;
  std::string errors_;
};

TEST_F(CliSimulationTest, InterruptedUpdateFinishesThenExitsAsInterrupted) {
  ChildCli child(
      {cli_, "--simulate=" + machine_folder(), "--image", image_.string(), "update", "--json"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("\"phase\":\"erasing\""));
  child.send(SIGINT);
  EXPECT_EQ(child.wait(), 130);
  const std::string& said = child.errors();
  EXPECT_NE(said.find("the update cannot be interrupted safely; it ends in about "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("interrupted by SIGINT"), std::string::npos) << said;
  EXPECT_NE(child.rest().find("\"interrupted\":\"SIGINT\""), std::string::npos) << child.rest();

  // The flash holds the whole image, as the next runs read it.
  EXPECT_EQ(cli("detect").lines.at(0), "Current Version: 82.8.9.2");
  const fs::path saved = folder_.path() / "after.bin";
  ASSERT_EQ(cli("backup --output " + shell_quoted(saved.string())).exit_code, 0);
  std::vector<uint8_t> image = read_bytes(image_);
  std::vector<uint8_t> flash = read_bytes(saved);
  ASSERT_EQ(flash.size(), kSealedLength + 2);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kSealedLength, flash.begin()));
}

TEST_F(CliSimulationTest, SecondInterruptStopsAtOnceAndSaysWhatTheFlashHolds) {
  ChildCli child(
      {cli_, "--simulate=" + machine_folder(), "--image", image_.string(), "update", "--json"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("\"phase\":\"erasing\""));
  child.send(SIGTERM);
  // Held: the update waits on its full pipe meanwhile.
  ASSERT_TRUE(child.read_errors_until("the update cannot be interrupted safely"));
  child.send(SIGINT);  // within 3 s on the simulated clock, which only pauses move
  EXPECT_EQ(child.wait(), 130);
  // How far the update came depends on the machine's speed; what it left is said.
  const std::string& said = child.errors();
  EXPECT_NE(said.find("stopped at once: the flash "), std::string::npos) << said;
  EXPECT_NE(said.find("Run the update again"), std::string::npos) << said;
  EXPECT_EQ(child.rest().find("\"event\":\"result\""), std::string::npos) << child.rest();
}

}  // namespace
