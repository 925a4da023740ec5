// The photo booth headless: the countdown and its photo, and the clipboard.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/photo_booth.hpp"

namespace plix {
namespace {

using test::Await;
using test::Booth;
using test::SamePixels;

// Gives the full paths in name order, since directory_iterator promises no order of its own. A
// folder that does not exist yet counts as empty; iterating it would throw.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  return names;
}

cv::Mat FromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat bgr;
  // The Mat borrows the bytes of rgb without copying, and needs bytesPerLine as its step because
  // QImage pads its rows. cvtColor writes to a buffer of its own, so the result outlives rgb.
  cv::cvtColor(cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), rgb.bytesPerLine()),
               bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

TEST(PhotoBooth, CountdownTakesThePhotoCtrlSWouldAfterThreeSecondsAndEscapeCancelsIt) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  PhotoBooth& countdown = booth.dialog.booth();
  booth.dialog.OnTimer();
  booth.Press(Qt::Key_S);
  // Fatal, because the next line indexes the first file.
  ASSERT_EQ(1u, Files(booth.folder).size());
  const cv::Mat ctrlS = cv::imread(Files(booth.folder)[0], cv::IMREAD_UNCHANGED);

  booth.Press(Qt::Key_T);
  ASSERT_TRUE(countdown.counting());
  EXPECT_EQ(3, countdown.count());
  // The steps straddle each change: 3 holds through 999 ms and turns to 2 at 1000, and the photo
  // is still missing at 2999 and there at 3000.
  booth.After(999);
  EXPECT_EQ(3, countdown.count());
  booth.After(1);
  EXPECT_EQ(2, countdown.count());
  booth.After(1000);
  EXPECT_EQ(1, countdown.count());
  booth.After(999);
  EXPECT_EQ(1u, Files(booth.folder).size()) << "no photo before three seconds";
  booth.After(1);
  EXPECT_FALSE(countdown.counting());
  EXPECT_EQ(0, countdown.count());
  EXPECT_TRUE(countdown.flashing());
  const std::vector<std::string> files = Files(booth.folder);
  ASSERT_EQ(2u, files.size());
  // Compares both files, so it need not know which name is the countdown's; the Ctrl+S one simply
  // matches itself.
  for (const std::string& file : files) {
    EXPECT_TRUE(SamePixels(ctrlS, cv::imread(file, cv::IMREAD_UNCHANGED))) << file;
  }
  // The flash has to be over here, or the check after the cancelled count could not tell an old
  // flash from a new one.
  EXPECT_TRUE(Await([&] { return !countdown.flashing(); }));

  // Escape stops the count, not the program; the time it would have ended passes with no photo.
  booth.Press(Qt::Key_T);
  booth.After(1500);
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(countdown.counting());
  EXPECT_EQ(0, countdown.count());
  EXPECT_TRUE(booth.dialog.isVisible());
  // 1500 + 3000 = 4500 ms since the key, well past the 3000 at which the photo was due.
  booth.After(3000);
  EXPECT_EQ(2u, Files(booth.folder).size());
  EXPECT_FALSE(countdown.flashing());
  // Without a count running, Escape ends the program as before.
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(booth.dialog.isVisible());
  EXPECT_TRUE(booth.ui.messages.empty());
}

TEST(PhotoBooth, CopyPutsThePictureCtrlSWouldSaveOnTheClipboard) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  // The clipboard belongs to the whole application, so an image left there earlier would spoil the
  // null check.
  QApplication::clipboard()->clear();
  booth.Press(Qt::Key_C);
  EXPECT_TRUE(QApplication::clipboard()->image().isNull()) << "nothing before the first picture";
  booth.dialog.OnTimer();
  booth.Press(Qt::Key_C);
  // No OnTimer runs between copy and save, so both work from the same picture.
  booth.Press(Qt::Key_S);
  ASSERT_EQ(1u, Files(booth.folder).size());
  EXPECT_TRUE(SamePixels(cv::imread(Files(booth.folder)[0], cv::IMREAD_UNCHANGED),
                         FromImage(QApplication::clipboard()->image())));
}

}  // namespace
}  // namespace plix
