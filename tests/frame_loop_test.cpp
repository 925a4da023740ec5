// The frame loop with a scripted source and a recording surface.
#include <deque>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::StructuredPicture;

// Plays a script: each entry is a frame to deliver, or an empty Mat for "no frame this tick".
class ScriptedSource : public FrameSource {
 public:
  explicit ScriptedSource(std::deque<cv::Mat> script) : script_(std::move(script)) {}
  // A blank entry uses up one tick, and an exhausted script returns false on every later call, so
  // the loop sees both as a tick without a frame.
  bool Next(cv::Mat& frame) override {
    if (script_.empty()) return false;
    // This copy shares the pixels and keeps them alive after pop_front removes the entry.
    const cv::Mat next = script_.front();
    script_.pop_front();
    if (next.empty()) return false;
    next.copyTo(frame);
    // The address is taken after copyTo, which may allocate a new buffer when the size or type of
    // the frame differs.
    filled.push_back(frame.data);
    return true;
  }
  std::vector<const uchar*> filled;  // the buffer each delivered frame was written into

 private:
  std::deque<cv::Mat> script_;
};

class RecordingSurface : public ViewSurface {
 public:
  // Storing the Mat copies its header, not its pixels. If the loop drew into a presented buffer
  // again, the earlier entries would change and the comparisons would show it.
  void Present(const cv::Mat& frame) override { frames.push_back(frame); }
  std::vector<cv::Mat> frames;
};

// Builds the expected picture in the loop's order, faces first and effect second, on a clone so
// that the test's picture stays usable for later comparisons.
cv::Mat Expected(const cv::Mat& picture, int effect, cv::CascadeClassifier* cascade = nullptr) {
  cv::Mat frame = picture.clone();
  MarkFaces(frame, cascade);
  ApplyEffect(frame, effect);
  return frame;
}

TEST(FrameLoop, NoSourceDrawsNothing) {
  RecordingSurface surface;
  FrameLoop loop(nullptr, surface, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(loop.Tick());
  EXPECT_TRUE(surface.frames.empty());
}

// The fifth tick runs past the end of the four-entry script and must also draw nothing. The two
// pictures have different seeds, so a repeated old frame would not match the second comparison.
TEST(FrameLoop, SkippedFramesDrawNothingAndDrawingResumes) {
  const cv::Mat a = StructuredPicture(31, 17, 1), b = StructuredPicture(31, 17, 2);
  ScriptedSource source({a, cv::Mat(), cv::Mat(), b});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  const bool drawn[] = {true, false, false, true, false};
  for (bool expected : drawn) EXPECT_EQ(expected, loop.Tick());
  ASSERT_EQ(2u, surface.frames.size());
  EXPECT_TRUE(SamePixels(Expected(a, kDefaultEffect), surface.frames[0]));
  EXPECT_TRUE(SamePixels(Expected(b, kDefaultEffect), surface.frames[1]));
}

// Index -1 is outside the catalogue, so the third frame must equal the source picture exactly.
TEST(FrameLoop, EffectChangeTakesEffectOnTheNextTick) {
  const cv::Mat picture = StructuredPicture(64, 48);
  ScriptedSource source({picture, picture, picture});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  EXPECT_EQ(kDefaultEffect, loop.effect());
  loop.Tick();
  loop.SetEffect(8);
  loop.Tick();
  loop.SetEffect(-1);
  loop.Tick();
  ASSERT_EQ(3u, surface.frames.size());
  EXPECT_TRUE(SamePixels(Expected(picture, kDefaultEffect), surface.frames[0]));
  EXPECT_TRUE(SamePixels(Expected(picture, 8), surface.frames[1]));
  EXPECT_TRUE(SamePixels(picture, surface.frames[2]));
}

TEST(FrameLoop, EachDrawnTickPresentsOneCopyOfItsOwn) {
  const cv::Mat picture = StructuredPicture(40, 30);
  ScriptedSource source({picture, picture});
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  loop.Tick();
  loop.Tick();
  ASSERT_EQ(2u, surface.frames.size());
  for (size_t i = 0; i < 2; ++i) {
    // Not the source's buffer, and held by the surface alone.
    EXPECT_NE(source.filled[i], surface.frames[i].data);
    // A count of 1 means the loop has dropped its own reference by the time Tick returns, so a
    // later tick cannot write into a frame the surface still holds.
    EXPECT_EQ(1, surface.frames[i].u->refcount);
  }
  // Both frames are still alive here, so equal addresses could only mean a shared buffer.
  EXPECT_NE(surface.frames[0].data, surface.frames[1].data);
}

TEST(FrameLoop, FacesAreCircledBeforeTheEffect) {
  std::string why;
  auto cascade = LoadCascade(PLIX_CASCADE, &why);
  ASSERT_TRUE(cascade) << why;
  const cv::Mat picture = cv::imread(test::DataPath("astronaut.png"), cv::IMREAD_COLOR);
  StillSource source(picture);
  RecordingSurface surface;
  FrameLoop loop(&source, surface, cascade.get());
  // The circles must go through effect 8 with the rest of the picture; circles drawn after it
  // would keep their own colour and fail the comparison.
  loop.SetEffect(8);
  // Fatal on failure, because frames[0] does not exist unless this tick has drawn.
  ASSERT_TRUE(loop.Tick());
  EXPECT_TRUE(SamePixels(Expected(picture, 8, cascade.get()), surface.frames[0]));
}

TEST(FrameLoop, StillSourceDeliversTheSamePictureEveryTick) {
  const cv::Mat picture = StructuredPicture(20, 10);
  StillSource source(picture);
  RecordingSurface surface;
  FrameLoop loop(&source, surface, nullptr);
  loop.SetEffect(8);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.Tick());
  // The effect works on a fresh copy each tick, never on the last tick's result.
  for (const cv::Mat& f : surface.frames) EXPECT_TRUE(SamePixels(Expected(picture, 8), f));
}

}  // namespace
}  // namespace plix
