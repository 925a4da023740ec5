// main() of the test programs that need a QApplication.
#include <cstdlib>
#include <optional>

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

int main(int argc, char** argv) {
  // Headless unless told otherwise, also when the build lists the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // What the windows remember goes to the test's scratch folder, never the user's settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(plix::test::ScratchPath("settings")));
  // A camera's recording hears the microphone: outside a test session there is
  // none, and no sound server of the user's is ever reached.
  std::optional<plix::test::SoundServerAt> noSoundServer;
  if (std::getenv("PLIX_TEST_CAMERA_DIR") == nullptr) noSoundServer.emplace(plix::test::ScratchPath("no-sound-server"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
