#pragma once
// The user's own folders, following the XDG base directory rules.

#include <string>

#include "platform/files/files.h"

namespace platform::files {

// $HOME when it is absolute, else the password database's entry, else /tmp.
std::string home_folder();

// $XDG_STATE_HOME when it is absolute, else ~/.local/state.
std::string user_state_folder();

// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::string user_data_folder();

// Creates the folder and its missing parents, the new ones with owner-only
// rights (0700). An existing folder is fine as long as it is a folder; the
// failure tells the cause (ENOTDIR when something else is in the way).
FileOutcome create_private_folder(const std::string& path);

}  // namespace platform::files
