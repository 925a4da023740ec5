// plix-mirror: the live fun-house mirror.
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include "app/mirthcam_app.hpp"
#include "app/quit_signals.hpp"
#include "base/whole_file.hpp"

int main(int argc, char** argv) {
  // Before anything else, so that an early signal, too, ends the program with the shell's status.
  plix::InstallQuitSignals();
  // A crash, in a library too, leaves a recording that plays up to its last whole fragment.
  plix::CutGrowingFilesOnCrash();
  // Buffers of 4 MB and more are mapped on their own and given back when
  // freed. glibc would raise that bound to 32 MB once a big frame is freed, and
  // a huge video's medium buffers (colour planes, the faces' pyramid) would
  // then stay in the heap between frames, beside the frames themselves.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  plix::CMirthcamApp app(argc, argv);
  const int status = app.Run();
  // Everything of the mirror's own is done by now: the window is closed, a
  // recording completed, every file written and closed. What is left, the
  // libraries' teardown at exit and a still picture's faces still being found,
  // would only keep the process alive for a second or more after the window is gone.
  std::fflush(nullptr);
  std::_Exit(status);
}
