// The effects view's tiles: their size, and each the effect's picture of the whole frame, scaled down.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "effects/catalogue.hpp"
#include "live/effect_grid.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;

TEST(EffectGrid, TilesAreTheCellsSizeUpToTheFramesOwn) {
  struct Case {
    cv::Size frame, cell, tile;
  };
  for (const Case& c : {Case{{640, 480}, {222, 205}, {222, 205}}, Case{{160, 120}, {222, 205}, {160, 120}},
                        Case{{640, 480}, {100, 900}, {100, 480}}, Case{{3, 2}, {222, 205}, {3, 2}},
                        Case{{640, 480}, {0, -4}, {1, 1}}}) {
    EXPECT_EQ(c.tile, EffectGrid::TileSize(c.frame, c.cell)) << c.frame << " " << c.cell;
  }
}

// What choosing the effect shows, made smaller: a lens magnifies as much, blinds
// has as many bands, and the effects that use the faces are handed the frame's.
TEST(EffectGrid, EachTileIsItsEffectsPictureOfTheWholeFrameScaledDown) {
  const Faces none, followed{{Circle{cv::Point(200, 150), 40}, Circle{cv::Point(500, 300), 25}}, true};
  for (const cv::Size tile : {cv::Size(161, 119), cv::Size(1, 1), cv::Size(37, 90)}) {
    for (const Faces* faces : {&none, &followed}) {
      const cv::Mat frame = test::StructuredPicture(641, 481);
      EffectGrid grid;
      grid.Update(frame, *faces, tile);
      grid.Update(frame, *faces, tile);  // the kept buffers and tables give the same tiles
      cv::Mat small;
      cv::resize(frame, small, tile, 0, 0, cv::INTER_NEAREST);
      EXPECT_TRUE(SamePixels(small, grid.tile(0))) << "the plain picture";
      for (const Effect& effect : kEffects) {
        cv::Mat full = frame.clone();
        ApplyEffect(full, effect.index, effect.argument, nullptr, *faces);
        cv::Mat expected;
        cv::resize(full, expected, tile, 0, 0, cv::INTER_NEAREST);
        EXPECT_TRUE(SamePixels(expected, grid.tile(1 + effect.index)))
            << effect.name << " " << tile << (faces->follow ? " with faces followed" : "");
      }
    }
  }
  // Not the effect of a small copy: the convex lens's tile differs from it.
  const cv::Mat frame = test::StructuredPicture(640, 480);
  EffectGrid grid;
  grid.Update(frame, Faces{}, cv::Size(160, 120));
  cv::Mat small;
  cv::resize(frame, small, cv::Size(160, 120), 0, 0, cv::INTER_NEAREST);
  ApplyEffect(small, FindEffect("convex"));
  EXPECT_FALSE(SamePixels(small, grid.tile(1 + FindEffect("convex"))));
}

}  // namespace
}  // namespace plix
