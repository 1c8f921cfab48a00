#pragma once
// The files one device keeps in its state folder, written only when their
// contents changed since they were read (or since the device was made), so
// a run that changes nothing writes nothing.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A device's state file could not be taken; the message names the file.
class StateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `load`, which reads a device's state files, turning its failures
// into StateFileError.
template <typename Load>
void load_state_files(Load load) {
  try {
    load();
  } catch (const StateFileError&) {
    throw;
  } catch (const std::exception& error) {
    throw StateFileError(error.what());
  }
}

class StateFiles {
 public:
  using Contents = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

  explicit StateFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  // What the files hold now, as the device would write them.
  void remember(const Contents& files);
  // When any file's contents differ from what was remembered, writes all of
  // them in order (so the last one marks a whole set), creating the folder
  // when needed. Throws std::runtime_error.
  void write_changed(const Contents& files);

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> known_;
};

}  // namespace sim
