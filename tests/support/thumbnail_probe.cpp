// plix-thumbnail-probe FILE...: makes the gallery's thumbnail of each file, as
// the gallery does, and prints the process's peak resident size in kB, for
// tests that measure what a thumbnail takes.
#include <cstdio>

#include <sys/resource.h>

#include <QFile>
#include <QGuiApplication>

#include "ui/gallery_window.hpp"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) plix::Thumbnail(QFile::decodeName(argv[i]));
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}
