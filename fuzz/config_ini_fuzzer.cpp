// Config.ini as any bytes: the profile reader and its text decoding.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/ini_file.h"
#include "platform/text/text.h"

namespace {

// The reader takes a path: each input becomes this process's own file.
const std::string& file_path() {
  static const std::string path = "/tmp/qrt_fuzz_config_" + std::to_string(getpid()) + ".ini";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)platform::text::decode_text_file(bytes);

  std::FILE* file = std::fopen(file_path().c_str(), "wb");
  if (file == nullptr)
    return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written)
    return 0;
  const app::CIniFile ini(std::wstring(file_path().begin(), file_path().end()));
  // Every lookup reads the file again: a few cover the section and key rules.
  for (const wchar_t* section : {L"Setting", L"English"}) {
    for (const wchar_t* key : {L"Language", L"UpdateNow"})
      (void)ini.GetString(section, key, L"-");
  }
  return 0;
}
