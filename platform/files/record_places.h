#pragma once
// Checks of the places a long-running program keeps its records in, made
// before any record is due, so that a record is never lost or forged.

#include <string>

namespace platform::files {

// Why `path` cannot hold records that only this user may change: another
// user owns it, group or others may write to it, or it is not a folder.
// Empty when it is fine. A link to a folder is judged by that folder, and
// must be this user's own.
std::string private_folder_fault(const std::string& path);

// Why records cannot be appended to `path`: it is a link or not a regular
// file, its owner may not write it, or it cannot be opened for appending
// (nothing is written). Empty when it is fine or absent.
std::string appendable_file_fault(const std::string& path);

}  // namespace platform::files
