// The one composition of a frame: mirror image, then circles, then the effect.
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/render_frame.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::TickResult;

TEST(RenderFrame, FlipsThenCirclesThenAppliesTheEffectAndShowsTheCirclesBetween) {
  auto cascade = test::TestCascade();
  ASSERT_TRUE(cascade);
  const cv::Mat picture = test::DataPicture("astronaut.png");
  cv::Mat flipped;
  cv::flip(picture, flipped, 1);
  struct Case {
    int effect;
    bool mirrored;
    const Cascade* cascade;
  };
  // A geometric effect (whose table may be kept), a colour effect, and no effect.
  const std::vector<Case> cases = {
      {0, false, cascade.get()}, {0, true, cascade.get()}, {8, true, cascade.get()},
      {8, false, nullptr},       {-1, true, cascade.get()}, {0, true, nullptr},
  };
  RemapTables tables;
  for (const Case& c : cases) {
    const cv::Mat& source = c.mirrored ? flipped : picture;
    const FrameStyle style{c.effect, CatalogueArgument(c.effect), c.mirrored, c.cascade};
    cv::Mat marked;
    // Twice with the kept tables and once without: the same picture each time.
    for (RemapTables* kept : {&tables, &tables, static_cast<RemapTables*>(nullptr)}) {
      cv::Mat frame = picture.clone();
      RenderFrame(frame, style, kept, [&](const cv::Mat& m, const Faces&) { marked = m.clone(); });
      EXPECT_TRUE(SamePixels(TickResult(source, c.effect, c.cascade), frame))
          << "effect " << c.effect << (c.mirrored ? " mirrored" : "");
      EXPECT_TRUE(SamePixels(TickResult(source, -1, c.cascade), marked))
          << "effect " << c.effect << (c.mirrored ? " mirrored" : "");
    }
  }
}

}  // namespace
}  // namespace plix
