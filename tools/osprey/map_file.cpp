/*
 * Holds the open output file for a block map PNG, opened first and written once. When the name
 * means standard output, the object also takes over the C stream stdout for its lifetime, so the
 * command's text goes to standard error.
 */
#include "tools/osprey/map_file.h"

#include <vector>

namespace osprey::tool {

std::unique_ptr<MapFile> MapFile::open(const std::string& name) {
  std::string error;
  std::unique_ptr<platform::files::OutputFile> file =
      platform::files::OutputFile::open(name, error);
  if (!file) {
    std::fprintf(stderr, "osprey: cannot write the map to %s\n", error.c_str());
    return nullptr;
  }
  return std::unique_ptr<MapFile>(new MapFile(std::move(file)));
}

MapFile::MapFile(std::unique_ptr<platform::files::OutputFile> file) : file_(std::move(file)) {
  if (!file_->is_standard_output())
    return;
  // The C library lets the stream be set; the picture goes to the descriptor.
  std::fflush(stdout);
  report_ = stdout;
  stdout = stderr;
}

MapFile::~MapFile() {
  if (report_ != nullptr) {
    std::fflush(stdout);
    stdout = report_;
  }
}

bool MapFile::write(const ChipBlocks& blocks) {
  const std::vector<uint8_t> png = block_map_png(blocks);
  if (png.empty()) {
    std::fprintf(stderr, "osprey: cannot draw the map: the PNG library failed\n");
    return false;
  }
  std::string error;
  if (!file_->write(png.data(), png.size(), error) || !file_->commit(error)) {
    std::fprintf(stderr, "osprey: cannot write the map to %s\n", error.c_str());
    return false;
  }
  return true;
}

bool open_map(const std::optional<std::string>& name, std::unique_ptr<MapFile>& map) {
  if (!name)
    return true;
  map = MapFile::open(*name);
  return map != nullptr;
}

}  // namespace osprey::tool
