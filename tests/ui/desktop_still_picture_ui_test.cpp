// The desktop's pieces of the still-picture command, headless: the image window,
// the chooser's filters and the message box.

#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/still_picture.hpp"
#include "media/picture_file.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/desktop_still_picture_ui.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/still_picture_window.hpp"

namespace plix {
namespace {

using test::Astronaut;
using test::ModalHandler;

// The visible top-level windows with the given title.
std::vector<QWidget*> WindowsTitled(const QString& title) {
  std::vector<QWidget*> windows;
  // Qt lists hidden top-level widgets too, so without the visibility check a closed window that
  // still exists would be counted.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowTitle() == title) windows.push_back(window);
  }
  return windows;
}

// The ui is declared before the dialog that holds its address, so it is destroyed after it.
TEST(DesktopStillPictureUi, ImageWindowIsReusedAtEachPictureSizeAndClosesWithTheMirror) {
  DesktopStillPictureUi ui(nullptr);
  CMirthcamDlg dialog(nullptr, nullptr, &ui);
  dialog.show();
  const QString name = QString::fromUtf8(kStillWindowName);
  struct Step {
    const char* file;
    bool closedBefore;  // the user closed the window before this picture
  };
  // The first two steps change the picture in an open window; the third shows one after the user
  // has closed it.
  for (const Step& step : {Step{"astronaut.png", false}, Step{"coffee.png", false}, Step{"astronaut.png", true}}) {
    SCOPED_TRACE(step.file);
    if (step.closedBefore) {
      // The loop runs over a vector of its own, so closing windows does not disturb it.
      for (QWidget* window : WindowsTitled(name)) window->close();
      ASSERT_TRUE(WindowsTitled(name).empty());
    }
    const cv::Mat picture = test::DataPicture(step.file);
    ui.ShowPicture(kStillWindowName, picture);
    QCoreApplication::processEvents();
    // Comparing whole lists proves two things at once: one window has the title, and it is the one
    // the ui holds. A second window left from an earlier step would fail here.
    EXPECT_EQ(std::vector<QWidget*>{ui.window()}, WindowsTitled(name));
    EXPECT_EQ(QSize(picture.cols, picture.rows), ui.window()->size()) << "smaller than the screen: its own size";
  }
  // Escape goes to a button of the mirror, not to the image window, so the image window has to
  // close as a result of the mirror closing.
  QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), Qt::Key_Escape);
  EXPECT_TRUE(WindowsTitled(name).empty());
}

TEST(DesktopStillPictureUi, ImageWindowIsAWindowOfItsOwnThatKeepsItsKeys) {
  DesktopStillPictureUi ui(nullptr);
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr, &ui);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(nullptr, QApplication::activeModalWidget()) << "the mirror blocks no other window";

  ui.ShowPicture(kStillWindowName, Astronaut());
  StillPictureWindow* window = ui.window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(nullptr, window->parentWidget());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "raised and activated";
  // Keys that the mirror would take: an effect button, the OK command, full screen.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_F11}) QTest::keyClick(window, key);
  EXPECT_EQ(kDefaultEffect, dialog.effect());
  EXPECT_FALSE(dialog.fullScreen());

  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
    SCOPED_TRACE(c.name);
    ui.ShowPicture(kStillWindowName, Astronaut());
    // The pointer taken before the loop is used again after each close, so closing may only hide
    // the window, not delete it.
    EXPECT_EQ(window, ui.window()) << "reused";
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window, c.key, c.modifiers);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialog.isVisible()) << "the mirror runs on";
  }
  // A visible dialog could still have stopped; a further timeout of the frame timer shows that it
  // goes on working after the image window closed.
  QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
  EXPECT_TRUE(ticks.wait());
}

TEST(PictureFilters, EveryTypeOfferedIsReadAndTheFirstTwoComeFirst) {
  const QStringList filters = PictureFilters();
  // Guards the fixed indexes below and leaves at least one filter between the first two and the
  // last for the loop to probe.
  ASSERT_GE(filters.size(), 4);
  EXPECT_EQ("图像文件格式(*.bmp)", filters[0]);
  EXPECT_EQ("JPG file format (*.jpg)", filters[1]);
  EXPECT_EQ("All files (*)", filters.last());
  // Some writers take only colour, bitmaps only grey.
  const cv::Mat colour = test::StructuredPicture(64, 48);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  for (int i = 2; i + 1 < filters.size(); ++i) {
    // Takes what follows the last bracket, drops the closing one and splits at spaces: "JPG file
    // format (*.jpg)" gives "*.jpg", and mid(1) then leaves ".jpg", the form imencode expects.
    const QStringList patterns = filters[i].section('(', -1).chopped(1).split(' ');
    for (const QString& pattern : patterns) {
      SCOPED_TRACE(pattern.toStdString());
      ASSERT_TRUE(pattern.startsWith("*.")) << filters[i].toStdString();
      const std::string extension = pattern.mid(1).toStdString();
      std::vector<uchar> bytes;
      for (const cv::Mat& picture : {colour, grey}) {
        try {
          // A refusal may be a false result or an exception; either way the loop goes on to the
          // grey picture.
          if (cv::imencode(extension, picture, bytes)) break;
        } catch (const cv::Exception&) {
          bytes.clear();
        }
      }
      ASSERT_FALSE(bytes.empty());
      const std::string path = test::ScratchPath("probe" + extension);
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before ReadPicture opens it.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      std::string why;
      EXPECT_FALSE(ReadPicture(path, cv::IMREAD_COLOR, &why).empty()) << why;
    }
  }
}

TEST(DesktopStillPictureUi, MessageBoxHasTheTextOkAndTheApplicationName) {
  QString text, title;
  QMessageBox::StandardButtons buttons;
  // Set up before ShowMessage, since handled() is checked right after that call returns. The
  // handler copies the box's properties out before its click closes the box.
  ModalHandler<QMessageBox> message([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    buttons = box->standardButtons();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  DesktopStillPictureUi ui(nullptr);
  ui.ShowMessage(kCascadeNotLoadedMessage);
  ASSERT_TRUE(message.handled());
  EXPECT_EQ("无法加载分类器，请确认后重试！", text);
  EXPECT_EQ(QCoreApplication::applicationName(), title);
  EXPECT_EQ(QMessageBox::Ok, buttons);
}

}  // namespace
}  // namespace plix
