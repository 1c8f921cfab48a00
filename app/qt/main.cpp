// kestrel: the firmware update window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kestrel_app.h"
#include "app/options.h"
#include "app/qt/kestrel_icon.h"
#include "app/qt/qt_dialog_window.h"

namespace {

constexpr const char* kProgram = "kestrel";

void print_usage(std::FILE* stream) {
  std::fprintf(stream,
               "Usage: %s [OPTIONS]\n"
               "Opens the window that updates the firmware of an attached PX720 controller.\n"
               "\n%s",
               kProgram, app::common_options_help().c_str());
}

// Whether Qt will find somewhere to show the window; without one it would
// abort. A platform named on the command line or one that needs no display
// server (offscreen, vnc, ...) counts.
bool display_available(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "-platform" || arg.rfind("-platform=", 0) == 0) {
      return true;
    }
  }
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM")) {
    const std::string platform = std::getenv("QT_QPA_PLATFORM");
    if (platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) {
      return true;
    }
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

app::OptionsResult parse(const std::vector<std::string>& args) {
  std::vector<const char*> pointers;
  for (const std::string& arg : args) {
    pointers.push_back(arg.c_str());
  }
  return app::parse_common_options(pointers);
}

}  // namespace

int main(int argc, char** argv) {
  // Help, version and mistakes are answered before Qt needs a display.
  const app::OptionsResult early = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!early.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, early.error.c_str());
    print_usage(stderr);
    return 2;
  }
  // Single-dash options belong to Qt and are checked once it has taken them.
  for (const std::string& arg : early.options.arguments) {
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "%s: unknown option: %s\n", kProgram, arg.c_str());
      print_usage(stderr);
      return 2;
    }
  }
  if (early.options.help) {
    print_usage(stdout);
    return 0;
  }
  if (early.options.version) {
    std::printf("%s\n", app::version_line(kProgram).c_str());
    return 0;
  }

  if (!display_available(std::vector<std::string>(argv + 1, argv + argc))) {
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "kestrel-cli does the same work on the command line\n",
                 kProgram);
    return 1;
  }

  QApplication application(argc, argv);
  // Qt has taken its own options (-platform and the like); what is left must be ours.
  // Taken from argv, which Qt has shortened, not from its decoded copy: an
  // image path is bytes and must reach the dialog as it was typed.
  const app::OptionsResult parsed = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options.arguments.empty()) {
    std::fprintf(stderr, "%s: unknown argument: %s\n", kProgram,
                 parsed.options.arguments.front().c_str());
    print_usage(stderr);
    return 2;
  }
  if (const std::string error = app::apply_common_options(parsed.options); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }

  QApplication::setApplicationName(QString::fromLatin1(kProgram));
  QApplication::setDesktopFileName(QString::fromLatin1(kProgram));
  QApplication::setWindowIcon(kestrel::qt::kestrel_icon());

  kestrel::qt::QtDialogWindow window;
  app::CKestrelApp kestrel_app(window, app::settings_from_options(parsed.options));
  kestrel_app.InitInstance();
  return 0;
}
