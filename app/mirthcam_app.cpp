#include "app/mirthcam_app.hpp"

#include <cstdio>
#include <memory>

#include "app/quit_signals.hpp"
#include "detect/face_marker.hpp"
#include "live/sources.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"

namespace plix {

namespace {

const char kUsage[] =
    "usage: plix-mirror [--source SOURCE] [--save-dir DIR]\n"
    "SOURCE is a camera number, a video device path, a video file or a picture;\n"
    "without it the first camera found is used. Faces are circled with the cascade\n"
    "plix.dat in the current directory. Enter opens a still picture; a right click\n"
    "offers the same and the About box.\n"
    "Ctrl+S saves the picture shown as PNG, Ctrl+R starts and stops recording it as\n"
    "video; both go to DIR, by default to \"plix mirror\" in the pictures and videos folders.\n";

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      line->help = true;
    } else if (args[i] == "--source") {
      if (i + 1 == args.size()) {
        *error = "--source needs a value";
        return false;
      }
      line->source = args[++i];
    } else if (args[i] == "--save-dir") {
      if (i + 1 == args.size()) {
        *error = "--save-dir needs a value";
        return false;
      }
      line->saveDir = args[++i];
    } else {
      *error = "unknown argument '" + args[i] + "'";
      return false;
    }
  }
  return true;
}

// The arguments are kept as bytes, so that a path reaches the file system exactly as typed.
CMirthcamApp::CMirthcamApp(int argc, char** argv) : args_(argv + 1, argv + argc), argv_(argv) {}

int CMirthcamApp::Run() {
  CommandLine line;
  std::string why;
  if (!ParseCommandLine(args_, &line, &why)) {
    std::fprintf(stderr, "plix-mirror: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  // Usage and errors come before the window system is touched: they need no screen.
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  app_ = std::make_unique<QApplication>(toolkitArgc_, argv_);
  QApplication::setApplicationName(QStringLiteral("plix mirror"));

  std::unique_ptr<Cascade> cascade = LoadCascade(kCascadeFileName, &why);
  if (!cascade) {
    std::fprintf(stderr, "plix-mirror: cascade '%s' not used, faces will not be circled: %s\n",
                 kCascadeFileName, why.c_str());
  }
  std::unique_ptr<FrameSource> source = OpenSource(line.source, &why);
  if (!source) {
    std::fprintf(stderr, "plix-mirror: source '%s' not opened: %s\n",
                 line.source.empty() ? "first camera" : line.source.c_str(), why.c_str());
  }

  CMirthcamDlg dialog(std::move(source), std::move(cascade));
  dialog.keeper().SetSaveDir(line.saveDir);
  // Interrupted, the program ends as if the window were closed, with the shell's status for the signal.
  int status = 0;
  QuitSignals quitSignals([&](int signal) {
    status = 128 + signal;
    dialog.reject();
    QCoreApplication::exit(status);  // also ends any window open in front of the dialog
  });
  // How the window was closed does not matter: closing it ends the program.
  dialog.exec();
  return status;
}

}  // namespace plix
