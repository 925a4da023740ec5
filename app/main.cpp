// plix-mirror: the live fun-house mirror.
#include "app/mirthcam_app.hpp"
#include "app/quit_signals.hpp"

int main(int argc, char** argv) {
  // Before anything else, so that an early signal, too, ends the program with the shell's status.
  plix::InstallQuitSignals();
  plix::CMirthcamApp app(argc, argv);
  return app.Run();
}
