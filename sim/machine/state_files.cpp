/*
 * Compares each file's bytes with the last remembered copy. On any difference it rewrites the
 * whole set with write_file_atomically, updating the memory as each file lands.
 */
#include "sim/machine/state_files.h"

#include <algorithm>

#include "sim/machine/folder_files.h"

namespace sim {

void StateFiles::remember(const Contents& files) {
  for (const auto& [name, bytes] : files)
    known_[name] = bytes;
}

void StateFiles::write_changed(const Contents& files) {
  // A name that was never remembered counts as changed, so without remember the first call writes.
  const bool changed = std::any_of(files.begin(), files.end(), [this](const auto& file) {
    const auto known = known_.find(file.first);
    return known == known_.end() || known->second != file.second;
  });
  if (!changed)
    return;
  // All of them, so the files always belong together.
  make_folder(dir_);
  for (const auto& [name, bytes] : files) {
    write_file_atomically(dir_ / name, bytes);
    known_[name] = bytes;
  }
}

}  // namespace sim
