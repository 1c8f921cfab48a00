#pragma once
// The files one device keeps in its state folder, written only when their
// contents changed since they were read (or since the device was made), so
// a run that changes nothing writes nothing.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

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
