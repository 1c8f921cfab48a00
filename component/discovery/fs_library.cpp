/*
 * Loads the file system library for one export call. The name comes from an environment setting or
 * a built-in default. The folder holding this code is passed as the first place to search. The
 * export is looked up and handed to the caller's function, while the library object stays local to
 * the call.
 */
#include "component/discovery/fs_library.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "component/discovery/discovery_texts.h"
#include "platform/files/dynamic_library.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

std::string library_name() {
  const char* setting = std::getenv(texts::kFsLibrarySetting);
  // An empty setting counts as unset.
  return setting != nullptr && setting[0] != '\0' ? setting : texts::kFsLibraryName;
}

std::string component_folder() {
  // The address of call_fs_export identifies the module holding this code; an empty path adds no
  // folder.
  const std::string path =
      platform::files::module_path_of(reinterpret_cast<const void*>(&call_fs_export));
  return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

}  // namespace

int call_fs_export(const char* export_name, const std::function<void(void*)>& call) {
  std::vector<std::string> folders;
  if (std::string folder = component_folder(); !folder.empty())
    folders.push_back(std::move(folder));
  platform::files::DynamicLibrary library =
      platform::files::DynamicLibrary::load(library_name(), folders);
  if (!library.loaded()) {
    platform::trace::debug(texts::kLoadFsLibraryFail);
    platform::trace::debug(library.message());
    return library.error();
  }
  void* function = library.symbol(export_name);
  if (function == nullptr) {
    platform::trace::debugf(texts::kFsExportMissing, export_name);
    return platform::files::ERROR_PROC_NOT_FOUND;
  }
  // The library is still loaded while `call` runs; the export's own result is read by the caller,
  // not here.
  call(function);
  return 0;
}

}  // namespace osprey::discovery
