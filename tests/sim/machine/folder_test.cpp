// A simulation folder as users leave it: garbage is refused with the key's
// path and the folder untouched; state is written only when it changed, its
// bulk in binary; odd entries never block or run away.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "sim/machine/flash_drive_models.h"
#include "sim/machine/machine.h"
#include "sim/px720/px720.h"
#include "sim/storage/flash_drive.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Every entry under `dir` with its kind, size and modification time.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // lstat describes links themselves, not their targets. Nanosecond mtimes make any rewrite
  // visible, even one that keeps the size.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    entries[entry.path().string()] =
        std::to_string(status.st_mode) + "/" + std::to_string(status.st_size) + "/" +
        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }
  return entries;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // Binary mode writes the bytes exactly, so planted garbage stays byte-exact.
  std::ofstream(file, std::ios::binary) << text;
}

// Hubs nested `depth` deep on the first root hub.
std::string nested_hubs(int depth) {
  // The innermost hub has an empty device list, and each loop step wraps the previous list in one
  // hub on port 1.
  std::string devices = "[]";
  for (int i = 0; i < depth; ++i) {
    devices = R"([{"port": 1, "model": "hub", "vendor_id": 1, "product_id": 1, "ports": 4,
                   "devices": )" +
              devices + "}]";
  }
  return R"({"host_controllers": [{"root_hubs": [{"bus": 1, "devices": )" + devices + "}]}]}";
}

class SimulationFolder : public ::testing::Test {
 public:
  void SetUp() override {
    // The returned machine is discarded at once; keeping it would make later loads in the test
    // fail as "already in use".
    sim::Machine::load(dir_);  // the default machine's scenario.json
  }

  // The state folders of the controller and drive in the default scenario, named by their device
  // paths.
  fs::path controller() const { return dir_ / "state" / "1-2"; }
  fs::path drive() const { return dir_ / "state" / "2-1.2"; }

  testing_support::TempFolder temp_;
  // Declared after temp_, so member order guarantees temp_ already exists when this path is built
  // from it.
  const fs::path dir_ = temp_.path() / "sim";
};

// Each case starts from a fresh default folder and plants one fault. Loading must then throw,
// naming every expected part and not the absent one. It must finish within 5 seconds and leave
// every entry's kind, size and time unchanged.
TEST_F(SimulationFolder, GarbageIsRefusedNamingTheKeyAndLeavesTheFolderAlone) {
  struct Case {
    const char* name;
    std::function<void(const SimulationFolder&)> plant;
    std::vector<std::string> expected;  // each in the message
    const char* absent = nullptr;       // not in the message
  };
  const auto px720 = [](std::string text) {
    // Returns a planter that writes the given text as the controller's px720.json.
    return [text](const SimulationFolder& f) { write(f.controller() / "px720.json", text); };
  };
  const Case cases[] = {
      {"negative poll count",
       px720(R"({"erase_busy_polls": -1})"),
       {"px720.json", "erase_busy_polls", "-1 is out of range"}},
      {"register beyond 16 bits",
       px720(R"({"registers": {"0x99999": 1}})"),
       {"registers.0x99999", "out of range"}},
      {"register value beyond a byte",
       px720(R"({"registers": {"0x10": 300}})"),
       {"registers.0x10", "300 is out of range"}},
      {"odd-length hex", px720(R"({"restart_key": "a1b2c"})"), {"restart_key", "odd length"}},
      {"bad hex", px720(R"({"restart_key": "a1zz0000"})"), {"restart_key", "bad hex digits"}},
      {"unknown chip", px720(R"({"chip": "mystery"})"), {"chip", "mystery"}},
      {"10 MB flash.bin",
       [](const SimulationFolder& f) {
         write(f.controller() / "px720.json", "{}");
         // 10 << 20 is 10,485,760 bytes, far above the 65536-byte limit the message names.
         write(f.controller() / "flash.bin", std::string(10 << 20, '\xFF'));
       },
       {"flash.bin", "larger than 65536 bytes"}},
      {"empty flash.bin",
       [](const SimulationFolder& f) {
         write(f.controller() / "px720.json", "{}");
         write(f.controller() / "flash.bin", "");
       },
       {"flash.bin", "holds 0 bytes"}},
      {"flash.bin linked to /dev/zero",
       [](const SimulationFolder& f) {
         write(f.controller() / "px720.json", "{}");
         // A link to /dev/zero must be refused by its kind, not read without end.
         fs::create_symlink("/dev/zero", f.controller() / "flash.bin");
       },
       {"flash.bin", "a character device"}},
      {"scenario.json a FIFO",
       [](const SimulationFolder& f) {
         fs::remove(f.dir_ / "scenario.json");
         // Opening a FIFO would block with no writer; the 5-second bound catches a hang.
         ASSERT_EQ(::mkfifo((f.dir_ / "scenario.json").c_str(), 0600), 0);
       },
       {"scenario.json", "a FIFO"}},
      {"state file a FIFO",
       [](const SimulationFolder& f) {
         fs::create_directories(f.drive());
         ASSERT_EQ(::mkfifo((f.drive() / sim::kFlashDriveStateFile).c_str(), 0600), 0);
       },
       {"flash_drive.json", "a FIFO"}},
      {"bad hex in a drive's sectors",
       [](const SimulationFolder& f) {
         write(f.drive() / sim::kFlashDriveStateFile, R"({"disk": {"0x0": "zz"}})");
       },
       {"device 2-1.2: ", "flash_drive.json", "disk.0x0", "bad hex digits"},
       "scenario.json"},
      {"a misspelled key in a state file",
       px720(R"({"restarts_sen": 1})"),
       {"device 1-2: ", "px720.json: unknown key restarts_sen; did you mean restarts_seen?"},
       "scenario.json"},
      {"a key twice in a state file",
       [](const SimulationFolder& f) {
         write(f.drive() / sim::kFlashDriveStateFile, R"({"lun": {"type": 1, "type": 2}})");
       },
       {"device 2-1.2: ", "flash_drive.json", "duplicate key lun.type"},
       "scenario.json"},
      {"settings for a hub",
       [](const SimulationFolder& f) {
         std::ifstream in(f.dir_ / "scenario.json");
         std::string text{std::istreambuf_iterator<char>(in), {}};
         // 14 is the length of "\"settings\": {}". The first match is replaced, and the expected
         // message shows it belongs to hub 1-1.
         const auto at = text.find("\"settings\": {}");
         ASSERT_NE(at, std::string::npos);
         write(f.dir_ / "scenario.json", text.replace(at, 14, R"("settings": {"ports": 7})"));
       },
       {"scenario.json: device 1-1: settings: the hub model takes none"}},
      {"a misspelled key in a drive's settings",
       [](const SimulationFolder& f) {
         std::ifstream in(f.dir_ / "scenario.json");
         std::string text{std::istreambuf_iterator<char>(in), {}};
         // 10 is the length of "\"geometry\""; renaming the first match must produce the
         // suggestion for nand.geometry.
         const auto at = text.find("\"geometry\"");
         ASSERT_NE(at, std::string::npos);
         write(f.dir_ / "scenario.json", text.replace(at, 10, "\"geomtery\""));
       },
       {"scenario.json: device 2-1.2: settings: unknown key nand.geomtery; did you mean "
        "nand.geometry?"}},
      {"truncated bulk data",
       [](const SimulationFolder& f) {
         write(f.drive() / sim::kFlashDriveStateFile, "{}");
         // The bulk file stops just after its opening bytes, before any payload.
         write(f.drive() / sim::kFlashDriveBulkFile,
               "QRTBULK1\x04"
               "disk");
       },
       {"flash_drive.bin", "cut short"}},
      {"a file where a state folder belongs",
       [](const SimulationFolder& f) {
         fs::create_directories(f.dir_ / "state");
         // A regular file sits at the path the drive's state folder should have.
         write(f.drive(), "in the way");
       },
       {"2-1.2", "in the way of a state folder"}},
      {"hubs nested 2,000 deep",
       [](const SimulationFolder& f) { write(f.dir_ / "scenario.json", nested_hubs(2000)); },
       {"scenario.json", "nested deeper than"}},
      {"a port number in a string that is no number",
       [](const SimulationFolder& f) {
         write(f.dir_ / "scenario.json",
               R"({"format": 1, "host_controllers": [{"root_hubs": [{"bus": 1,
           "devices": [{"port": "two", "vendor_id": 1, "product_id": 1}]}]}]})");
       },
       {"host_controllers[0].root_hubs[0].devices[0].port", "\"two\" is not a number"}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Removing and reloading restores the default scenario.json, which some cases overwrite.
    fs::remove_all(dir_);
    sim::Machine::load(dir_);
    entry.plant(*this);
    // The snapshot is taken after planting, so the comparison only sees what the failed load
    // changed.
    const auto before = snapshot(dir_);
    const auto started = std::chrono::steady_clock::now();
    try {
      sim::Machine::load(dir_);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      for (const std::string& part : entry.expected)
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
      if (entry.absent != nullptr) {
        EXPECT_EQ(std::string(error.what()).find(entry.absent), std::string::npos) << error.what();
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(snapshot(dir_), before);
  }
}

TEST_F(SimulationFolder, StateIsWrittenOnlyWhenItChangedWithItsBulkInBinary) {
  {
    auto machine = sim::Machine::load(dir_);
    machine->save();
  }
  // A save after a load with no changes creates no state folder for the drive.
  EXPECT_FALSE(fs::exists(dir_ / "state" / "2-1.2")) << "nothing changed, nothing written";

  {
    auto machine = sim::Machine::load(dir_);
    auto& drive =
        static_cast<sim::storage::FlashDrive&>(*machine->find_by_name("2-1.2")->models.scsi);
    // WRITE(10) of 8 blocks at LBA 0x10; the 4096-byte buffer means 512 bytes per block.
    const uint8_t write10[10] = {0x2A, 0, 0, 0, 0, 0x10, 0, 0, 8, 0};
    std::vector<uint8_t> sectors(4096, 0x5C);
    // The command runs straight on the drive model, without the SCSI backend, so only the drive's
    // state becomes dirty.
    ASSERT_EQ(drive.execute(write10, sim::ScsiDirection::kToDevice, sectors, 10).status, 0);
    machine->save();
  }
  const fs::path json = drive() / sim::kFlashDriveStateFile;
  const fs::path bulk = drive() / sim::kFlashDriveBulkFile;
  ASSERT_TRUE(fs::exists(json));
  ASSERT_TRUE(fs::exists(bulk));
  EXPECT_LT(fs::file_size(json), 4096u) << "the sectors are not in the JSON";
  EXPECT_LT(fs::file_size(bulk), 2 * 0x6000u + 4096u) << "binary, not hex";
  const auto written = snapshot(dir_);

  {
    auto machine = sim::Machine::load(dir_);
    auto& drive =
        static_cast<sim::storage::FlashDrive&>(*machine->find_by_name("2-1.2")->models.scsi);
    // READ(10) of the same blocks after a reload must return the written pattern from the bulk
    // file.
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0x10, 0, 0, 8, 0};
    std::vector<uint8_t> back(4096, 0);
    ASSERT_EQ(drive.execute(read10, sim::ScsiDirection::kFromDevice, back, 10).status, 0);
    EXPECT_EQ(back, std::vector<uint8_t>(4096, 0x5C));
    machine->save();
  }
  // Reading and saving leave every modification time as it was, so a save that is not needed
  // writes nothing.
  EXPECT_EQ(snapshot(dir_), written) << "a run that only reads writes nothing";
}

TEST_F(SimulationFolder, AFailedSaveIsAnErrorNotACrash) {
  auto machine = sim::Machine::load(dir_);
  auto& px720 = static_cast<sim::Px720&>(*machine->find_by_name("1-2")->models.usb);
  // Changing a register makes the controller state dirty, so save must try to write px720.json.
  px720.set_reg(0x10, 0x42);
  // A folder where the state file goes is never replaced.
  fs::create_directories(controller() / "px720.json");
  EXPECT_THROW(machine->save(), std::runtime_error);
}

TEST_F(SimulationFolder, ASaveNeverFollowsALinkNorReplacesAFifo) {
  auto machine = sim::Machine::load(dir_);
  // The register change makes save try to write, so it meets the link and the FIFO planted below.
  static_cast<sim::Px720&>(*machine->find_by_name("1-2")->models.usb).set_reg(0x10, 0x42);
  testing_support::TempFolder elsewhere;
  const fs::path target = elsewhere.write("target", "precious");
  fs::create_directories(controller());
  fs::create_symlink(target, controller() / "px720.json");
  ASSERT_EQ(::mkfifo((controller() / "flash.bin").c_str(), 0600), 0);
  // flash.bin is written first: the FIFO is met, then, once it is gone, the link.
  for (const char* kind : {"a FIFO", "a symbolic link"}) {
    SCOPED_TRACE(kind);
    try {
      machine->save();
      ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("is ") + kind + "; it is not replaced"),
                std::string::npos)
          << error.what();
    }
    // Removing the FIFO lets the second pass reach px720.json and its link.
    fs::remove(controller() / "flash.bin");
  }
  // The link survives and its target still reads "precious", so save neither replaced nor followed
  // it.
  EXPECT_TRUE(fs::is_symlink(controller() / "px720.json"));
  std::string text;
  std::getline(std::ifstream(target), text);
  EXPECT_EQ(text, "precious");
}

}  // namespace

namespace {

TEST_F(SimulationFolder, ASecondLoadInOneProcessFailsInsteadOfWaitingForItself) {
  auto first = sim::Machine::load(dir_);
  try {
    // A second load of the same folder while the first machine lives must fail with a message
    // rather than wait.
    sim::Machine::load(dir_);
    ADD_FAILURE() << "loaded twice";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("already in use by this process"), std::string::npos)
        << error.what();
  }
  first.reset();
  // Once the first machine is gone, the folder loads again.
  EXPECT_NO_THROW(sim::Machine::load(dir_));
}

}  // namespace

namespace {

// SetUp made the folder itself in the existing temporary folder; one level
// further down, a missing parent is an error and nothing is created.
TEST_F(SimulationFolder, OnlyTheLastFolderIsMadeAndOnlyInAFolderThatExists) {
  // SetUp's load created dir_ and wrote its scenario.json.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "scenario.json"));
  const fs::path missing = temp_.path() / "nope" / "dir";
  try {
    sim::Machine::load(missing);
    ADD_FAILURE() << "loaded with a missing parent";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("parent folder does not exist"), std::string::npos)
        << error.what();
  }
  // The failed load created nothing, not even the missing parent.
  EXPECT_FALSE(fs::exists(temp_.path() / "nope"));
  temp_.write("file", "in the way");
  // A regular file where the folder would be is refused, not replaced.
  EXPECT_THROW(sim::Machine::load(temp_.path() / "file"), std::runtime_error);
}

}  // namespace
