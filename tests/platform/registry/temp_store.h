#pragma once
// A registry file in a fresh temporary folder, removed with the folder.

#include <string>

#include "tests/support/temp_folder.h"

class TempStore {
 public:
  // The store file, in a subfolder that does not exist yet.
  std::string path() const { return folder() + "/nested/registry.db"; }
  std::string folder() const { return temp_.path().string(); }

 private:
  testing_support::TempFolder temp_;
};
