// main() of the test programs that need a QApplication.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Headless unless told otherwise, also when the build lists the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
