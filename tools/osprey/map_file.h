#pragma once
// Where --map FILE.png goes. It is opened before the drive is touched, so a
// name that cannot be written is refused before anything on the drive
// changes, and the picture is written once the command has its blocks.
// "-" is standard output: while the map holds it, what the command prints
// goes to standard error.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/output_file.h"
#include "tools/osprey/block_map_png.h"

namespace osprey::tool {

class MapFile {
 public:
  // Null after saying why on standard error.
  static std::unique_ptr<MapFile> open(const std::string& name);
  ~MapFile();
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;

  // The whole picture, or false after saying why on standard error.
  bool write(const ChipBlocks& blocks);

 private:
  explicit MapFile(std::unique_ptr<platform::files::OutputFile> file);

  std::unique_ptr<platform::files::OutputFile> file_;
  FILE* report_ = nullptr;  // standard output's stream, set aside
};

// For an optional --map: true with `map` left null when none was asked for,
// false after saying why the one asked for cannot be written.
bool open_map(const std::optional<std::string>& name, std::unique_ptr<MapFile>& map);

}  // namespace osprey::tool
