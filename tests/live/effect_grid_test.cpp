// The effects view's tiles: their size, and each the effect applied to the scaled frame.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "effects/catalogue.hpp"
#include "live/effect_grid.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;

TEST(EffectGrid, TilesAreTheCellsSizeUpToAQuarterOfTheFramesSide) {
  struct Case {
    cv::Size frame, cell, tile;
  };
  for (const Case& c : {Case{{640, 480}, {222, 205}, {160, 120}}, Case{{1280, 720}, {222, 205}, {222, 180}},
                        Case{{640, 480}, {100, 90}, {100, 90}}, Case{{3, 2}, {222, 205}, {1, 1}}}) {
    EXPECT_EQ(c.tile, EffectGrid::TileSize(c.frame, c.cell)) << c.frame << " " << c.cell;
  }
}

TEST(EffectGrid, EachTileIsItsEffectAppliedToTheScaledFrame) {
  for (const cv::Size tile : {cv::Size(161, 119), cv::Size(1, 1), cv::Size(37, 90)}) {
    const cv::Mat frame = test::StructuredPicture(641, 481);
    EffectGrid grid;
    grid.Update(frame, tile);
    grid.Update(frame, tile);  // the kept buffers give the same tiles
    cv::Mat small;
    cv::resize(frame, small, tile, 0, 0, cv::INTER_NEAREST);
    EXPECT_TRUE(SamePixels(small, grid.tile(0))) << "the plain picture";
    for (const Effect& effect : kEffects) {
      cv::Mat expected = small.clone();
      effect.routine(expected, effect.argument, {});
      EXPECT_TRUE(SamePixels(expected, grid.tile(1 + effect.index))) << effect.name << " " << tile;
    }
  }
}

}  // namespace
}  // namespace plix
