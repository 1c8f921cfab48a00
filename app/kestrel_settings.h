#pragma once
// Settings a front end hands to the dialog.

#include <optional>
#include <string>

namespace app {

struct KestrelSettings {
  // Image file to offer instead of the default file beside the program.
  std::optional<std::wstring> image_path;
};

}  // namespace app
