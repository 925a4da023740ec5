// main() of the test programs that need a QApplication.
#include <cstdlib>
#include <optional>
#include <string>

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

// What the windows remember goes to a scratch folder of each test's own, never
// the user's settings: a window remembers as it closes and comes back so.
class FreshSettings : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { Fresh(); }
  void OnTestStart(const ::testing::TestInfo&) override { Fresh(); }
  static void Fresh() {
    static int made = 0;
    const std::string path = plix::test::ScratchPath("settings-" + std::to_string(++made));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(path));
  }
};

int main(int argc, char** argv) {
  // Headless unless told otherwise, also when the build lists the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A camera's recording hears the microphone: outside a test session there is
  // none, and no sound server of the user's is ever reached.
  std::optional<plix::test::SoundServerAt> noSoundServer;
  if (std::getenv("PLIX_TEST_CAMERA_DIR") == nullptr) noSoundServer.emplace(plix::test::ScratchPath("no-sound-server"));
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  return RUN_ALL_TESTS();
}
