// The frame loop with a scripted source and a recording surface.
#include <deque>
#include <malloc.h>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"
#include "tests/support/frame_stand_ins.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::ScriptedSource;
using test::TickResult;
using test::StructuredPicture;

// Keeps what the loop presents, in order, and counts the holds, so that a test can look at the
// pictures after the ticks are over.
class RecordingSurface : public ViewSurface {
 public:
  // A cv::Mat copy shares its pixels: the stored frame keeps its buffer alive, and a later tick
  // that wrote into that buffer would change the picture stored here.
  void Present(const cv::Mat& frame) override { frames.push_back(frame); }
  void Hold() override { ++holds; }
  std::vector<cv::Mat> frames;
  int holds = 0;
};

TEST(FrameLoop, NoSourceDrawsNothing) {
  RecordingSurface surface;
  FrameLoop loop(nullptr, surface, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(loop.Tick());
  EXPECT_TRUE(surface.frames.empty());
}

TEST(FrameLoop, MissingEmptyOrOddFramesDrawNothingAndDrawingResumes) {
  const cv::Mat a = StructuredPicture(31, 17, 1), b = StructuredPicture(31, 17, 2);
  // The single-channel picture has the size of the others, 31 by 17, so only its type can make the
  // loop refuse it.
  ScriptedSource source({a, std::nullopt, cv::Mat(), cv::Mat(17, 31, CV_8UC1, cv::Scalar(3)), b});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  // Six results for five entries: the last tick finds the script used up and must draw nothing
  // either.
  const bool drawn[] = {true, false, false, false, true, false};
  for (bool expected : drawn) EXPECT_EQ(expected, loop.Tick());
  ASSERT_EQ(2u, surface.frames.size());
  EXPECT_EQ(2, loop.presented());
  EXPECT_TRUE(SamePixels(TickResult(a, kDefaultEffect), surface.frames[0]));
  EXPECT_TRUE(SamePixels(TickResult(b, kDefaultEffect), surface.frames[1]));
}

TEST(FrameLoop, EffectChangeTakesEffectOnTheNextTick) {
  const cv::Mat picture = StructuredPicture(64, 48);
  ScriptedSource source({picture, picture, picture});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  EXPECT_EQ(kDefaultEffect, loop.effect());
  loop.Tick();
  loop.SetEffect(8);
  loop.Tick();
  // -1 stands for no effect, so the third frame is compared with the source's picture itself.
  loop.SetEffect(-1);
  loop.Tick();
  ASSERT_EQ(3u, surface.frames.size());
  EXPECT_TRUE(SamePixels(TickResult(picture, kDefaultEffect), surface.frames[0]));
  EXPECT_TRUE(SamePixels(TickResult(picture, 8), surface.frames[1]));
  EXPECT_TRUE(SamePixels(picture, surface.frames[2]));
}

TEST(FrameLoop, EachDrawnTickPresentsAFrameOfItsOwn) {
  const cv::Mat a = StructuredPicture(40, 30, 1), b = StructuredPicture(40, 30, 2);
  ScriptedSource source({a, b});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  loop.Tick();
  loop.Tick();
  ASSERT_EQ(2u, surface.frames.size());
  // Left alone by the next tick while the surface holds it: no copy is needed.
  EXPECT_NE(source.filled[0], source.filled[1]);
  // Compared only after the second tick: had that tick drawn over the first frame, it would show
  // here.
  EXPECT_TRUE(SamePixels(TickResult(a, kDefaultEffect), surface.frames[0]));
  EXPECT_TRUE(SamePixels(TickResult(b, kDefaultEffect), surface.frames[1]));
}

TEST(FrameLoop, FramesOfOneSizeTakeTurnsInTwoBuffers) {
  const int effects[] = {kDefaultEffect, 0, 3, 8, 9, -1};  // geometric ones need the picture as it was
  for (const int effect : effects) {
    SCOPED_TRACE(effect);
    const cv::Mat picture = StructuredPicture(41, 29, 3);
    PictureEveryTick source(picture);
    KeepLastFrame surface;
    FrameLoop loop(&source, surface, nullptr);
    loop.SetEffect(effect);
    // Holds pixel addresses, so a buffer that comes round again counts once.
    std::set<const uchar*> buffers;
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(loop.Tick());
      // The first frame of a size comes in a buffer of the source's own.
      if (i > 0) buffers.insert(surface.last().data);
      EXPECT_TRUE(SamePixels(TickResult(picture, effect), surface.last()));
    }
    // Ticks 1 to 6 put six addresses into the set and only two differ. A new buffer for each tick
    // would give more; a single one would mean drawing over the frame just shown.
    EXPECT_EQ(2u, buffers.size());
  }
}

TEST(FrameLoop, AHandedFrameIsTheOnlyFrameAndIsNotCopied) {
  cv::Mat picture = StructuredPicture(24, 18);
  // The expected picture and the pixel address are both taken before the move below, after which
  // the local picture can't be relied on.
  const cv::Mat expected = TickResult(picture, 8);
  const uchar* pixels = picture.data;
  HandedFrame source;
  source.Hand(std::move(picture));
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  loop.SetEffect(8);
  EXPECT_TRUE(loop.Tick());
  EXPECT_FALSE(loop.Tick());
  ASSERT_EQ(1u, surface.frames.size());
  // The same address, now with the effect's pixels, means that the result was written into the
  // handed buffer itself.
  EXPECT_EQ(pixels, surface.frames[0].data);
  EXPECT_TRUE(SamePixels(expected, surface.frames[0]));
}

TEST(FrameLoop, FacesAreCircledBeforeTheEffect) {
  auto cascade = test::TestCascade();
  // The loop takes a null cascade too, as in the tests above, so without this check the comparison
  // could pass with no face looked for.
  ASSERT_TRUE(cascade);
  const cv::Mat picture = test::DataPicture("astronaut.png");
  StillSource source(picture);
  RecordingSurface surface;
  FrameLoop loop(&source, surface, cascade.get());
  loop.SetEffect(8);
  ASSERT_TRUE(loop.Tick());
  EXPECT_TRUE(SamePixels(TickResult(picture, 8, cascade.get()), surface.frames[0]));
}

// A still picture and a video that ended give nothing new: the loop makes their
// last picture once, and again, from the picture as the source gave it, only when
// the effect or the mirroring changes.
class CountingStill : public StillSource {
 public:
  using StillSource::StillSource;
  // Counts the request, then leaves the answer to the base class, so the loop sees an ordinary
  // still picture.
  bool Next(cv::Mat& frame) override {
    ++asked;
    return StillSource::Next(frame);
  }
  int asked = 0;
};

TEST(FrameLoop, NothingNewFromTheSourceIsMadeAgainOnlyWhenTheLookChanges) {
  const cv::Mat first = StructuredPicture(20, 10, 1), last = StructuredPicture(20, 10, 2);
  CountingStill still(last);
  PacedSource video(std::make_unique<MadeFrames>(std::vector<cv::Mat>{first, last}, std::vector<double>{0, 40}), test::SteppingClock(50));
  for (FrameSource* source : {static_cast<FrameSource*>(&still), static_cast<FrameSource*>(&video)}) {
    RecordingSurface surface;
    FrameLoop loop(source, surface, nullptr);
    // At most three ticks to bring either source to its last picture. Leaving as soon as it is
    // still or ended makes sure that the idle ticks are counted from there.
    for (int i = 0; i < 3; ++i) {
      loop.Tick();
      if (source->still() || source->ended()) break;
    }
    // How many frames came before depends on the source, so later ones are found relative to this.
    // With made = 1, frames 1, 2 and 3 are the effect's, the mirrored one and the one after
    // following was switched on.
    const size_t made = surface.frames.size();
    ASSERT_GT(made, 0u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(loop.Tick()) << "nothing to do";
    // An exact count: the ticks before these five must not have held.
    EXPECT_EQ(5, surface.holds) << "but the surface holds its frame for every tick";
    loop.SetEffect(8);
    EXPECT_TRUE(loop.Tick());
    EXPECT_FALSE(loop.Tick());
    loop.SetMirrored(true);
    EXPECT_TRUE(loop.Tick());
    // Switching on following also makes the picture again, though the pixels with effect 8 come
    // out the same as before.
    loop.SetFollowFace(true);
    EXPECT_TRUE(loop.Tick());
    EXPECT_FALSE(loop.Tick());
    ASSERT_EQ(made + 3, surface.frames.size());
    EXPECT_EQ(static_cast<int64_t>(made + 3), loop.presented()) << "a picture made again counts as shown";
    cv::Mat flipped;
    // Flip code 1 swaps left and right. The expected pictures are flipped first and then given the
    // effect, and the flip goes into a picture of its own because the unflipped one is still
    // compared below.
    cv::flip(last, flipped, 1);
    EXPECT_TRUE(SamePixels(TickResult(last, kDefaultEffect), surface.frames[made - 1]));
    EXPECT_TRUE(SamePixels(TickResult(last, 8), surface.frames[made]));
    EXPECT_TRUE(SamePixels(TickResult(flipped, 8), surface.frames[made + 1]));
    EXPECT_TRUE(SamePixels(TickResult(flipped, 8), surface.frames[made + 2])) << "the negative follows nothing";
  }
  // The three pictures made again therefore came from what the loop had kept, not from the source.
  EXPECT_EQ(1, still.asked) << "the still picture is asked for once";
}

// Thousands of ticks with every effect in turn, frames of two sizes: under
// LeakSanitizer nothing leaks, and in the plain build the heap does not grow.
TEST(FrameLoop, LongRunDoesNotGrow) {
  auto cascade = test::TestCascade();
  ASSERT_TRUE(cascade);
  cv::Mat face = test::DataPicture("astronaut.png"), small, smaller;
  cv::resize(face, small, {160, 120});
  cv::resize(face, smaller, {97, 73});
  // Fresh frames, not a still source: every tick does the whole work.
  PictureEveryTick big(small), little(smaller);
  KeepLastFrame surface;
  FrameLoop bigLoop(&big, surface, cascade.get()), littleLoop(&little, surface, cascade.get());
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      // The loops swap every 7 ticks: 0 to 6 use the big frames, 7 to 13 the little ones. An
      // effect stays for 50 ticks, so each effect meets both sizes.
      FrameLoop& loop = (i / 7) % 2 ? littleLoop : bigLoop;
      loop.SetEffect((i / 50) % kEffectCount);
      // A failed ASSERT leaves only this lambda, not the test, and needs the lambda to return
      // nothing.
      ASSERT_TRUE(loop.Tick());
    }
  };
  // The baseline must be read after this round, or the buffers built on first use would count as
  // growth.
  run(kEffectCount * 50);  // every effect has built whatever it keeps per size
  const size_t before = mallinfo2().uordblks;
  run(2000);
  const size_t after = mallinfo2().uordblks;
  // The megabyte allowed is about 524 bytes for each of the 2000 ticks. Losing a 160 by 120
  // picture of three bytes a pixel, 57,600 bytes, on every tick would pass it within 19 ticks.
  EXPECT_LT(after, before + (1u << 20)) << "heap grew from " << before << " to " << after;
}

}  // namespace
}  // namespace plix
