// The still-picture window: large pictures fit the screen with the window's frame.

#include <QRect>
#include <QSize>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ui/still_picture_window.hpp"

namespace plix {
namespace {

TEST(StillPictureWindow, LargePicturesAreScaledDownToTheAvailableArea) {
  struct Case {
    QSize picture, area, shown;
  };
  const Case cases[] = {
      {{512, 512}, {1280, 770}, {512, 512}},
      {{1280, 770}, {1280, 770}, {1280, 770}},
      {{4000, 3000}, {1270, 770}, {1026, 770}},
      {{3000, 100}, {1280, 770}, {1280, 42}},
      {{1281, 770}, {1280, 770}, {1280, 769}},
      {{100000, 1}, {1280, 770}, {1280, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, FitInside(c.picture, c.area)) << c.picture.width() << "x" << c.picture.height();
  }
  // The window with its frame fits the area: the frame's size comes off first.
  StillPictureWindow window;
  window.ShowPicture("big", cv::Mat(3000, 4000, CV_8UC3, cv::Scalar(10, 20, 30)), QRect(0, 0, 1280, 800),
                     QSize(10, 30));
  EXPECT_EQ(QSize(1026, 770), window.size());
  EXPECT_EQ(QSize(1026, 770), window.image().size());
}

}  // namespace
}  // namespace plix
