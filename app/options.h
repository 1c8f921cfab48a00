#pragma once
// Command-line options shared by every Kestrel program (the dialog and the
// command-line tool): --simulate[=DIR], --image PATH, --trace, --help,
// --version. Options a program does not know stay in `arguments`, in order.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/kestrel_settings.h"

namespace app {

struct CommonOptions {
  std::optional<std::string> simulate;  // "" for --simulate without a folder
  std::optional<std::string> image;     // image file instead of the default one
  bool trace = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> arguments;
};

struct OptionsResult {
  CommonOptions options;
  std::string error;  // empty when the command line was understood
};

// `args` excludes the program name.
OptionsResult parse_common_options(std::span<const char* const> args);

// Help lines of the common options, for a program's --help text.
std::string common_options_help();
// "NAME VERSION" line for --version.
std::string version_line(const std::string& program);

// Puts --trace and --simulate into force for the process. Returns an error
// text, or empty on success.
std::string apply_common_options(const CommonOptions& options);

// The dialog's settings from the options; the image path made absolute, so
// that the dialog shows and uses the same file wherever the program runs.
KestrelSettings settings_from_options(const CommonOptions& options);

}  // namespace app
