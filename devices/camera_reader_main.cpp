// plix-camera-reader: one camera read for the program that started it (see devices/camera_reader.hpp).
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

#include "devices/camera_reader.hpp"

int main(int argc, char** argv) {
  // The reader never outlives the program it reads for (nor the thread that started it).
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 1;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s --camera NUMBER | --device PATH, with the socket on descriptor %d\n",
                 plix::kCameraReaderProgram, plix::kCameraReaderSocket);
    return 2;
  }
  // Ended at once: the capture is left for the end of the process to release.
  std::_Exit(plix::RunCameraReader(plix::kCameraReaderSocket, argv[1], argv[2]));
}
