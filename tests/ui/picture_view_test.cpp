// The picture area: where the picture goes, stretched or with black bars.

#include <QRect>

#include <gtest/gtest.h>

#include "ui/picture_view.hpp"

namespace plix {
namespace {

TEST(PictureView, FullScreenKeepsTheAspectWithBlackBars) {
  EXPECT_EQ(QRect(0, 0, 1280, 800), PictureView::PictureRect({400, 300}, {1280, 800}, false));
  EXPECT_EQ(QRect(107, 0, 1066, 800), PictureView::PictureRect({400, 300}, {1280, 800}, true));
  EXPECT_EQ(QRect(0, 160, 1280, 480), PictureView::PictureRect({640, 240}, {1280, 800}, true));
}

}  // namespace
}  // namespace plix
