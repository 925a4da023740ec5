// The application: reads the command line, starts the live view and runs the mirror window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

namespace plix {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool mirror = false;  // the picture flipped left to right
  std::string source;  // empty for the first camera found
  std::string saveDir;  // empty for the desktop's pictures and videos folders
  bool reset = false;  // forget what earlier runs left
  bool verbose = false;  // the libraries' own messages let through to standard error
  bool virtualCamera = false;  // the picture published as a camera
  std::string virtualCameraDevice;  // empty for a PipeWire node, else as VirtualCameraOpener takes it
};

// Reads the mirror's arguments (the program name left out); false, with the
// reason in *error, for an argument it does not know or a missing value.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error);

// Why the toolkit would find no screen for its platform (QT_QPA_PLATFORM, else
// X11 through DISPLAY), in one line; empty when there is one or the platform
// needs none.
std::string DisplayProblem();

class CMirthcamApp {
  Q_DECLARE_TR_FUNCTIONS(plix::CMirthcamApp)

 public:
  // argv must outlive the application.
  CMirthcamApp(int argc, char** argv);

  // Runs the mirror until its window closes; returns the process's exit status.
  int Run();

 private:
  std::vector<std::string> args_;
  // The toolkit gets the program name only: every argument is the mirror's own.
  int toolkitArgc_ = 1;
  char** argv_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace plix
