/*
 * Parses the options every program shares, turns them into settings and applies the global ones.
 * parse_common_options only records them; apply_common_options acts on trace and simulate, and
 * settings_from_options turns the image path into the dialog's settings.
 */
#include "app/options.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/kestrel_texts.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace app {
namespace {

constexpr std::string_view kSimulate = "--simulate";
constexpr std::string_view kImage = "--image";

// "--name=value" gives value; "--name" gives nullopt; anything else is no match.
bool matches(std::string_view arg, std::string_view name, std::optional<std::string>& value) {
  if (arg == name) {
    value.reset();
    return true;
  }
  // The '=' check keeps "--imagex" from matching "--image"; "--image=" gives an empty value, not
  // nullopt.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

}  // namespace

OptionsResult parse_common_options(std::span<const char* const> args) {
  OptionsResult result;
  CommonOptions& options = result.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string> value;
    // Everything after "--" is an argument, even when it looks like an option.
    if (arg == "--") {
      for (++i; i < args.size(); ++i)
        options.arguments.emplace_back(args[i]);
      break;
    }
    if (matches(arg, kSimulate, value)) {
      options.simulate = value.value_or("");
    } else if (matches(arg, kImage, value)) {
      if (!value) {
        if (i + 1 >= args.size()) {
          result.error = "--image needs the path of an image file";
          return result;
        }
        // The next argument is taken whatever it is: "--image --trace" makes "--trace" the path.
        value = args[++i];
      }
      if (value->empty()) {
        result.error = "--image needs the path of an image file";
        return result;
      }
      // A repeated --image replaces the earlier one; so does a repeated --simulate.
      options.image = *value;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      // Unknown options are kept as plain arguments, not rejected.
      options.arguments.emplace_back(arg);
    }
  }
  return result;
}

std::string common_options_help() {
  return "  --simulate[=DIR]  run against the simulated machine kept in DIR\n"
         "                    (without DIR: the default machine, in memory)\n"
         "  --image PATH      offer this image file instead of the one beside the program\n"
         "  --trace           write the debug trace to standard error\n"
         "  --help            show this help\n"
         "  --version         show the version\n";
}

std::string version_line(const std::string& program) {
  return program + " " + kProgramVersion;
}

std::string apply_common_options(const CommonOptions& options) {
  if (options.trace)
    platform::trace::set_debug_sink_stderr();
  if (options.simulate) {
    // Both a bare --simulate and --simulate= leave an empty string, which becomes a fixed
    // non-empty value so the variable is still set.
    const std::string& folder = options.simulate->empty() ? std::string("1") : *options.simulate;
    if (::setenv("QRT_SIMULATE", folder.c_str(), 1) != 0)
      return "cannot set QRT_SIMULATE";
  }
  return {};
}

KestrelSettings settings_from_options(const CommonOptions& options) {
  KestrelSettings settings;
  if (options.image)
    settings.image_path = platform::text::widen(std::filesystem::absolute(*options.image).string());
  return settings;
}

}  // namespace app
