#include "app/mirthcam_app.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <QAction>

#include "app/quit_signals.hpp"
#include "base/one_line.hpp"
#include "base/version.hpp"
#include "detect/cascade_paths.hpp"
#include "detect/face_marker.hpp"
#include "live/live_source.hpp"
#include "media/library_messages.hpp"
#include "ui/keeper.hpp"
#include "ui/language.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/settings.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {

namespace {

// The usage, in the user's language once the translations are installed.
QString Usage() {
  return CMirthcamApp::tr(
      "usage: plix-mirror [--source SOURCE] [--mirror] [--save-dir DIR] [--reset] [--verbose] [--version]\n"
      "                   [--virtual-camera[=DEVICE]]\n"
      "SOURCE is a camera number, a video device path, a video file or a picture;\n"
      "without it the first camera found is used. --mirror flips the picture left to\n"
      "right, as a mirror shows it. Faces are circled with the cascade plix.dat from\n"
      "the current directory, else from the program's folder.\n"
      "The ten buttons choose the effect; the buttons over the lower edge of the\n"
      "picture, a right click, Shift+F10 or the Menu key offer the rest (the sources,\n"
      "the mirror image, lenses that follow the face, every effect):\n"
      "  Enter         find faces in a still picture\n"
      "  Ctrl+S        save the picture shown as PNG\n"
      "  Ctrl+T        take a photo after counting down 3 seconds\n"
      "  Ctrl+R        start or stop recording the picture as video\n"
      "  Ctrl+C        copy the picture to the clipboard\n"
      "  Ctrl+E        every effect at a glance, to choose one\n"
      "  Ctrl+G        the gallery of the pictures and recordings\n"
      "  Ctrl+Shift+V  the virtual camera on or off\n"
      "  F11           full screen, and back (also a double click)\n"
      "  F1            the keys and buttons\n"
      "  Escape        closes what is open over the picture, leaves full screen,\n"
      "                else ends the program\n"
      "Pictures and recordings go to DIR, by default to \"plix mirror\" in the pictures\n"
      "and videos folders. The source, effect, mirror image, following the face, DIR and\n"
      "each camera's size are remembered; options given win, and --reset forgets what\n"
      "was remembered.\n"
      "--verbose lets the libraries' own warnings through to standard error, and at the\n"
      "end says how many frames were shown a second.\n"
      "--virtual-camera publishes the picture as a PipeWire camera, or with DEVICE on a\n"
      "v4l2loopback device (\"loopback\" for the first one found).\n"
      "The window speaks the language of the system's locale (LANG, LANGUAGE).\n");
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      line->help = true;
    } else if (args[i] == "--version") {
      line->version = true;
    } else if (args[i] == "--mirror") {
      line->mirror = true;
    } else if (args[i] == "--reset") {
      line->reset = true;
    } else if (args[i] == "--verbose") {
      line->verbose = true;
    } else if (args[i] == "--virtual-camera") {
      line->virtualCamera = true;
    } else if (args[i].rfind("--virtual-camera=", 0) == 0) {
      line->virtualCamera = true;
      line->virtualCameraDevice = args[i].substr(args[i].find('=') + 1);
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
      *error = "unknown argument " + Quoted(args[i]);
      return false;
    }
  }
  return true;
}

std::string DisplayProblem() {
  // The platform Qt 5 takes: QT_QPA_PLATFORM's first name without its options, else X11.
  std::string platform = Environment("QT_QPA_PLATFORM");
  platform = platform.substr(0, platform.find_first_of(":;"));
  if (platform.empty() || platform == "xcb") {
    const std::string display = Environment("DISPLAY");
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (!failed) return "";
    return display.empty() ? "no display found: DISPLAY is not set"
                           : "no display found: cannot connect to the X display DISPLAY=" + Quoted(display);
  }
  if (platform.rfind("wayland", 0) == 0 && Environment("WAYLAND_DISPLAY").empty()) {
    return "no display found: WAYLAND_DISPLAY is not set for QT_QPA_PLATFORM=" + Quoted(platform);
  }
  // Other platforms (offscreen, a frame buffer, a remote screen) say for themselves.
  return "";
}

// The arguments are kept as bytes, so that a path reaches the file system exactly as typed.
CMirthcamApp::CMirthcamApp(int argc, char** argv) : args_(argv + 1, argv + argc), argv_(argv) {}

int CMirthcamApp::Run() {
  CommandLine line;
  std::string why;
  const bool parsed = ParseCommandLine(args_, &line, &why);
  // Usage and errors come before the window system is touched: they need no screen.
  if (!parsed || line.help) {
    const QCoreApplication translated(toolkitArgc_, argv_);
    InstallTranslations(*QCoreApplication::instance());
    const QByteArray usage = Usage().toLocal8Bit();
    if (parsed) {
      std::fputs(usage.constData(), stdout);
      return 0;
    }
    std::fprintf(stderr, "plix-mirror: %s\n%s", why.c_str(), usage.constData());
    return 2;
  }
  if (line.version) {
    std::printf("plix-mirror %s\n", kVersion);
    return 0;
  }
  // Without a display the toolkit would abort with a text of its own.
  why = DisplayProblem();
  if (!why.empty()) {
    std::fprintf(stderr, "plix-mirror: %s\n", why.c_str());
    return 1;
  }
  if (!line.verbose) HideLibraryMessages();
  app_ = std::make_unique<QApplication>(toolkitArgc_, argv_);
  QApplication::setApplicationName(QStringLiteral("plix mirror"));
  InstallTranslations(*app_);
  QGuiApplication::setDesktopFileName(QStringLiteral(PLIX_APP_ID));

  // The source the last run left, where the command line names none; the window takes the rest itself.
  if (line.reset) ForgetRemembered(false);
  if (line.source.empty()) line.source = Recall().source;

  std::vector<std::string> failures;
  std::unique_ptr<Cascade> cascade = LoadFirstCascade(CascadePaths(), &failures);
  if (!cascade) {
    std::string tried;
    for (const std::string& failure : failures) tried += (tried.empty() ? "" : "; ") + EscapeForLine(failure);
    std::fprintf(OwnMessages(), "plix-mirror: cascade %s not used, faces will not be circled: %s\n", kCascadeFileName,
                 tried.c_str());
  }
  auto source = std::make_unique<LiveSource>();
  source->SetFormatChooser(CameraFormatFor);
  if (!source->Open(line.source)) std::fprintf(OwnMessages(), "plix-mirror: %s\n", source->NotOpened().c_str());

  CMirthcamDlg dialog(std::move(source), std::move(cascade));
  // Options given win over what the window remembered.
  if (line.mirror) dialog.SetMirrored(true);
  if (!line.saveDir.empty()) dialog.keeper().SetSaveDir(line.saveDir);
  dialog.virtualCamera().SetDevice(line.virtualCameraDevice);
  dialog.virtualCamera().action()->setChecked(line.virtualCamera);
  // Interrupted, the program ends as if the window were closed, with the shell's
  // status for the signal; exit() also ends any window open in front of the mirror.
  QuitSignals quitSignals([&dialog](int signal) {
    dialog.reject();
    QCoreApplication::exit(128 + signal);
  });
  // The mirror is an ordinary main window, so that the still-picture window beside
  // it is never blocked; how it was closed does not matter: closing it ends the program.
  QObject::connect(&dialog, &QDialog::finished, app_.get(), &QCoreApplication::quit);
  dialog.show();
  const auto shown = std::chrono::steady_clock::now();
  const int status = app_->exec();
  if (line.verbose) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    std::fprintf(OwnMessages(), "plix-mirror: %" PRId64 " frames shown in %.1f s (%.1f a second)\n",
                 dialog.framesShown(), seconds, dialog.framesShown() / std::max(seconds, 1e-3));
  }
  return status;
}

}  // namespace plix
