// The effects view headless: every effect on the marked frame, chosen by a click or the keys.

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "effects/catalogue.hpp"
#include "live/effect_grid.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/effect_titles.hpp"
#include "ui/effects_view.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/photo_booth.hpp"

namespace plix {
namespace {

using test::Booth;
using test::SamePixels;

TEST(EffectsView, ShowsTheMarkedFrameWithEveryEffectAndAClickOrTheKeysChooseOne) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  EffectsView& view = booth.dialog.booth().effectsView();
  booth.Press(Qt::Key_E);
  ASSERT_TRUE(view.isVisible());
  EXPECT_TRUE(view.hasFocus());
  EXPECT_EQ(1 + kDefaultEffect, view.selected());
  booth.dialog.OnTimer();
  // The tiles come from the frame with its faces circled, before the effect.
  const cv::Mat marked = test::TickResult(picture, -1, test::TestCascade().get());
  const QSize cell = view.TileRect(0).size();
  const cv::Size tile = EffectGrid::TileSize(marked.size(), cv::Size(cell.width(), cell.height()));
  cv::Mat small;
  cv::resize(marked, small, tile, 0, 0, cv::INTER_NEAREST);
  EXPECT_TRUE(SamePixels(small, view.grid().tile(0)));
  cv::Mat swirled = marked.clone();
  ApplyEffect(swirled, FindEffect("swirl"));
  cv::resize(swirled, small, tile, 0, 0, cv::INTER_NEAREST);
  EXPECT_TRUE(SamePixels(small, view.grid().tile(1 + FindEffect("swirl"))));

  // Each tile names its effect where the pointer rests, and to assistive technology.
  for (int i = 0; i < kGridTiles; ++i) {
    const QWidget* tile = view.childAt(view.TileRect(i).center());
    ASSERT_TRUE(tile) << i;
    const int effect = EffectGrid::EffectOfTile(i);
    EXPECT_EQ(effect < 0 ? QString("Original") : EffectTitle(effect), tile->toolTip()) << i;
    EXPECT_TRUE(tile->accessibleName().startsWith(effect < 0 ? QString("Original") : QString::fromUtf8(kEffects[effect].label)));
  }

  // From squeeze's tile two to the right and a row down, then Enter: negative.
  booth.Press(Qt::Key_Right, Qt::NoModifier);
  booth.Press(Qt::Key_Right, Qt::NoModifier);
  booth.Press(Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(1 + kDefaultEffect + 2 + kGridColumns, view.selected());
  booth.Press(Qt::Key_Return, Qt::NoModifier);
  const int chosen = FindEffect("negative");
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(chosen, booth.dialog.effect());
  EXPECT_TRUE(qobject_cast<QPushButton*>(booth.dialog.GetDlgItem(EffectButtonId(chosen)))->isChecked());
  EXPECT_TRUE(booth.ui.choices == 0) << "Enter in the grid is not the still-picture command";

  // A click on a tile; Escape leaves with the effect unchanged, and the program runs on.
  booth.dialog.booth().OpenEffectsView();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.TileRect(1 + FindEffect("convex")).center());
  EXPECT_EQ(FindEffect("convex"), booth.dialog.effect());
  EXPECT_FALSE(view.isVisible());
  booth.dialog.booth().OpenEffectsView();
  booth.Press(Qt::Key_Left, Qt::NoModifier);
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(FindEffect("convex"), booth.dialog.effect());
  EXPECT_TRUE(booth.dialog.isVisible());
}

}  // namespace
}  // namespace plix
