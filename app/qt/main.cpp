// kestrel: the firmware update window.
#include <QApplication>
#include <QStringList>
#include <cstdio>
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

  QApplication application(argc, argv);
  // Qt has taken its own options (-platform and the like); what is left must be ours.
  std::vector<std::string> rest;
  for (const QString& arg : QApplication::arguments().mid(1)) {
    rest.push_back(arg.toStdString());
  }
  const app::OptionsResult parsed = parse(rest);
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
