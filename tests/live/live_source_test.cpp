// The source the mirror shows: opening, switching, and a lost camera opened again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live/live_source.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using State = LiveSource::State;

// The camera's list of formats is empty here; the test that needs a choice of formats lists its
// own camera.
std::vector<Camera> OneCamera() { return {{"/dev/video4", "Test camera", "Test camera", {}}}; }
std::vector<Camera> NoCameras() { return {}; }

TEST(LiveSource, OpensWhatItIsToldAndNamesWhatFailed) {
  struct Case {
    const char* name;
    const char* asked;
    bool cameraListed;
    bool plugged;
    State state;
    // A file that fails keeps its name here, while a first camera that fails leaves it empty and
    // has its path in the error instead.
    const char* current;  // name() afterwards
    const char* error;
    const char* notOpened;  // the line for standard error when it failed
  };
  const Case cases[] = {
      {"first camera listed", "", true, true, State::kWaiting, "/dev/video4", "", ""},
      {"no camera listed", "", false, true, State::kFailed, "", LiveSource::kNoCameraFound,
       "source 'first camera' not opened: no camera found"},
      {"listed camera fails", "", true, false, State::kFailed, "", "/dev/video4: unplugged",
       "source 'first camera' not opened: /dev/video4: unplugged"},
      {"camera number", "2", false, true, State::kWaiting, "/dev/video2", "", ""},
      {"file", "clip.mp4", false, true, State::kWaiting, "clip.mp4", "", ""},
      {"file that fails", "clip.mp4", false, false, State::kFailed, "clip.mp4", "unplugged",
       "source 'clip.mp4' not opened: unplugged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PluggableCamera camera(test::StructuredPicture(8, 6));
    camera.plugged = c.plugged;
    // Declared before the source, whose clock reads it by reference. It stays at 0, so no time
    // limit plays a part in these cases.
    int64_t now = 0;
    LiveSource source(camera.Opener(), c.cameraListed ? OneCamera : NoCameras, [&now] { return now; });
    EXPECT_EQ(State::kNone, source.state());
    // Open must return true exactly for the rows that end in waiting: a source that opened has yet
    // to deliver its first frame.
    EXPECT_EQ(c.state == State::kWaiting, source.Open(c.asked));
    EXPECT_EQ(c.state, source.state());
    EXPECT_EQ(c.current, source.name());
    EXPECT_EQ(c.error, source.error());
    // The line is asked for only after a failure; for the other rows an empty string stands in, so
    // their notOpened must be empty.
    EXPECT_EQ(c.notOpened, c.state == State::kFailed ? source.NotOpened() : std::string());
    // Closing is tried after failed openings too, and must lead back to no source, with nothing
    // left open and no frame to be had.
    source.Close();
    EXPECT_EQ(State::kNone, source.state());
    EXPECT_EQ(0, camera.open);
    cv::Mat frame;
    EXPECT_FALSE(source.Next(frame));
  }
}

TEST(LiveSource, SwitchingClosesTheOldSourceFirst) {
  test::PluggableCamera camera(test::StructuredPicture(8, 6));
  LiveSource source(camera.Opener(), OneCamera, [] { return int64_t{0}; });
  // The empty name picks the listed camera, so all three rounds open the same device. Asking for
  // the one already open still closes and opens it, hence three attempts.
  for (const char* name : {"", "/dev/video4", "/dev/video4"}) {
    ASSERT_TRUE(source.Open(name)) << name;  // the opener fails the test if one is still open
    EXPECT_EQ(1, camera.open);
  }
  EXPECT_EQ(3, camera.attempts);
}

TEST(LiveSource, LostCameraIsOpenedAgainEverySecondUntilItDelivers) {
  test::PluggableCamera camera(test::StructuredPicture(8, 6));
  int64_t now = 0;
  LiveSource source(camera.Opener(), OneCamera, [&now] { return now; });
  ASSERT_TRUE(source.Open(""));
  struct Step {
    int64_t at;
    bool plugged;
    bool frame;
    State state;
    // Calls of the opener so far, the first Open included: 1 means that no new try was made.
    int attempts;
  };
  const Step steps[] = {
      {0, true, true, State::kPlaying, 1},
      {30, false, false, State::kPlaying, 1},  // a frame missed: not yet lost
      {999, false, false, State::kPlaying, 1},
      {1000, false, false, State::kLost, 1},   // a second without frames: closed
      {1999, false, false, State::kLost, 1},
      {2000, false, false, State::kLost, 2},   // tried again, still gone
      {2500, true, false, State::kLost, 2},    // back, but the next try is not due
      {3000, true, true, State::kPlaying, 3},  // opened again and delivering
      {3030, true, true, State::kPlaying, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now = step.at;
    // Set before Next, because a try that is due happens inside that call: at 3000 a single Next
    // both opens the camera and brings its frame.
    camera.plugged = step.plugged;
    cv::Mat frame;
    EXPECT_EQ(step.frame, source.Next(frame));
    if (step.frame) {
      EXPECT_TRUE(test::SamePixels(camera.picture, frame));
    }
    EXPECT_EQ(step.state, source.state());
    EXPECT_EQ(step.attempts, camera.attempts);
    // A lost camera keeps its name throughout, unlike a first camera that never opened.
    EXPECT_EQ("/dev/video4", source.name());
  }
}

// Takes any size asked for and then delivers nothing, as some drivers do.
class TakesButNeverGives : public FrameSource {
 public:
  bool Next(cv::Mat& frame) override {
    // Frames come only while no format has been set.
    if (!format_.empty()) return false;
    frame = test::StructuredPicture(8, 6);
    return true;
  }
  bool camera() const override { return true; }
  CameraFormat SetCameraFormat(const CameraFormat& wanted) override {
    // An empty format only asks what is in use and doesn't undo an earlier one, so only a newly
    // made object delivers again.
    if (!wanted.empty()) format_ = wanted;
    return format_.empty() ? CameraFormat{8, 6, 0} : format_;
  }

 private:
  CameraFormat format_;
};

TEST(LiveSource, ACameraThatGivesNothingAtTheFormatAskedIsOpenedAgainAsItComes) {
  int64_t now = 0;
  const Camera camera{"/dev/video4", "Test camera", "Test camera", {{8, 6, 0}, {16, 12, 30}}};
  // Each opening makes a new object with no format set, so the second one can deliver if it is
  // left as it comes.
  LiveSource source([](const std::string&, std::string*) { return std::make_unique<TakesButNeverGives>(); },
                    [&camera] { return std::vector<Camera>{camera}; }, [&now] { return now; });
  ASSERT_TRUE(source.Open(""));
  EXPECT_EQ(CameraFormat({16, 12, 30}), source.format()) << "the default";
  cv::Mat frame;
  // Calls at 0 and 500 find nothing but are within the first second, which runs although no frame
  // has ever arrived.
  for (now = 0; now < 1000; now += 500) EXPECT_FALSE(source.Next(frame));
  now = 1000;
  EXPECT_FALSE(source.Next(frame));
  EXPECT_EQ(State::kLost, source.state());
  now = 2000;
  // A second after the loss, one call opens the camera again and returns its frame.
  EXPECT_TRUE(source.Next(frame));
  EXPECT_EQ(CameraFormat({8, 6, 0}), source.format());
}

TEST(LiveSource, AVideoThatEndsIsNotLost) {
  int64_t now = 0;
  int opens = 0;
  LiveSource source(
      [&opens](const std::string&, std::string*) -> std::unique_ptr<FrameSource> {
        ++opens;
        return std::make_unique<test::ScriptedSource>(std::deque<std::optional<cv::Mat>>{test::StructuredPicture(8, 6)});
      },
      NoCameras, [&now] { return now; });
  ASSERT_TRUE(source.Open("clip.mp4"));
  cv::Mat frame;
  EXPECT_TRUE(source.Next(frame));
  // Ten calls, at 0 to 4500, go well past the second that makes a camera count as lost. The state
  // must stay at playing and the opener must not be called again.
  for (now = 0; now < 5000; now += 500) EXPECT_FALSE(source.Next(frame));
  EXPECT_EQ(State::kPlaying, source.state());
  EXPECT_EQ(1, opens);
}

}  // namespace
}  // namespace plix
