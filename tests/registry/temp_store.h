#pragma once
// A registry file in a fresh temporary folder, removed with the folder.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempStore {
 public:
  TempStore() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qrt-reg-XXXXXX";
    folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempStore() {
    std::error_code ignored;
    if (!folder_.empty())
      std::filesystem::remove_all(folder_, ignored);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  // The store file, in a subfolder that does not exist yet.
  std::string path() const { return folder_ + "/nested/registry.db"; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
