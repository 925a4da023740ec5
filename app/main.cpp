// plix-mirror: the live fun-house mirror.
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include "detect/face_marker.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"
#include "ui/picture_view.hpp"

namespace {

const char kUsage[] =
    "usage: plix-mirror [--source SOURCE]\n"
    "SOURCE is a camera number, a video device path, a video file or a picture;\n"
    "without it the first camera found is used. Faces are circled with the cascade\n"
    "plix.dat in the current directory.\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string sourceName;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args[i] == "--source" && i + 1 < args.size()) {
      sourceName = args[++i].toStdString();
    } else {
      std::fprintf(stderr, "plix-mirror: unknown argument '%s'\n%s", qPrintable(args[i]), kUsage);
      return 2;
    }
  }

  std::string why;
  std::unique_ptr<cv::CascadeClassifier> cascade = plix::LoadCascade(plix::kCascadeFileName, &why);
  if (!cascade) {
    std::fprintf(stderr, "plix-mirror: cascade '%s' not used, faces will not be circled: %s\n",
                 plix::kCascadeFileName, why.c_str());
  }
  std::unique_ptr<plix::FrameSource> source = plix::OpenSource(sourceName, &why);
  if (!source) {
    std::fprintf(stderr, "plix-mirror: source '%s' not opened: %s\n",
                 sourceName.empty() ? "first camera" : sourceName.c_str(), why.c_str());
  }

  plix::PictureView view;
  view.setWindowTitle("plix mirror");
  view.resize(640, 480);
  plix::FrameLoop loop(source.get(), view, cascade.get());
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&loop] { loop.Tick(); });
  timer.start(30);
  view.show();
  return app.exec();
}
