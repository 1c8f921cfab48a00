#pragma once
// Reader of a sectioned profile file ("[Section]" lines, "Key=Value" lines).
// Section and key names match without regard to case; blanks around a value
// and one pair of matching quotes are dropped. The file may be UTF-8 (with
// or without a byte-order mark) or UTF-16 with a byte-order mark. It is read
// anew on every call; nothing is cached.

#include <string>

namespace app {

class CIniFile {
 public:
  explicit CIniFile(std::wstring path);
  virtual ~CIniFile() = default;

  // The value of `key` in `section`, whole; `default_value` when the file,
  // the section or the key is missing.
  std::wstring GetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& default_value) const;

 private:
  std::wstring path_;
};

}  // namespace app
