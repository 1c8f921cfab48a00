// Writes the application icon as PNG files for the desktop's icon theme:
//   make_icon_png SIZE PATH [SIZE PATH...]
#include <cstdio>
#include <string>

#include <QString>

#include "app/qt/kestrel_icon.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s SIZE PATH [SIZE PATH...]\n", argv[0]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const int size = std::stoi(argv[i]);
    if (!kestrel::qt::kestrel_icon_image(size).save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
