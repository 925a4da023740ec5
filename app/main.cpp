// plix-mirror: the live fun-house mirror.
#include "app/mirthcam_app.hpp"

int main(int argc, char** argv) {
  plix::CMirthcamApp app(argc, argv);
  return app.Run();
}
