// Frame sources named by --source, cameras found, and videos at their own pace.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "live/sources.hpp"
#include "tests/support/frame_stand_ins.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::StructuredPicture;

TEST(Sources, UnopenableSourcesAreNamedWithAReason) {
  const std::string dir = test::ScratchPath();
  std::ofstream(dir + "notes.txt") << "not a video\n";
  std::ofstream(dir + "notapic.jpg") << "not a picture either\n";
  // Files that open as videos but hold no frame that decodes are told at once, not waited for.
  ASSERT_TRUE(test::WriteClip(dir + "whole.mkv", 64, 48, 3, VideoCodec::kH264));
  test::WriteBytes(dir + "headers.mkv", test::MatroskaHeaders(dir + "whole.mkv"));
  const struct {
    std::string source, reason;
  } cases[] = {
      {"97", "camera 97 cannot be opened"},
      {"4294967296", "no such file"},
      {"/no/such/file.avi", "no such file"},
      {dir + "notes.txt", "not a picture or video that can be opened: Invalid data found when processing input"},
      {dir + "notapic.jpg", "not a picture or video that can be opened: no picture size in its video"},
      {dir + "headers.mkv", "not a picture or video that can be opened: no frame of its video can be decoded"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(nullptr, OpenSource(c.source, &why)) << c.source;
    EXPECT_EQ(c.reason, why) << c.source;
  }
  // Refused before any back-end opens them: a FIFO would keep it waiting for a writer.
  const struct {
    std::string path, reason;
  } special[] = {
      {test::SpecialFiles()[0].path, "is a FIFO"},
      {test::SpecialFiles()[1].path, "is a socket"},
      {"/dev/null", "is a character device, not a video device"},
      {dir, "is a directory"},
  };
  for (const auto& s : special) {
    std::string why;
    EXPECT_EQ(nullptr, OpenSource(s.path, &why)) << s.path;
    EXPECT_EQ(s.reason, why) << s.path;
  }
}

TEST(Sources, PictureIsAnEndlessStillStream) {
  const cv::Mat picture = StructuredPicture(33, 17);
  const std::string path = test::ScratchPath() + "still.png";
  ASSERT_TRUE(cv::imwrite(path, picture));
  std::string why;
  auto source = OpenSource(path, &why);
  ASSERT_TRUE(source) << why;
  cv::Mat frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(source->Next(frame));
    EXPECT_TRUE(SamePixels(picture, frame));
    frame.setTo(cv::Scalar(0, 0, 0));  // what an effect would do to the frame
  }
}

TEST(Sources, VideoDeliversItsFramesAtTheirTimesThenNoMore) {
  const std::string path = test::ScratchPath() + "clip.avi";
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 3; ++i) writer.write(StructuredPicture(64, 48, i));
  }
  std::string why;
  // Ticks 50 ms apart: the 10 fps frames come on every other tick.
  auto source = OpenSource(path, &why, test::SteppingClock(50));
  ASSERT_TRUE(source) << why;
  EXPECT_FALSE(source->camera());
  cv::Mat frame;
  for (bool expected : {true, false, true, false, true, false, false}) {
    frame.release();
    ASSERT_EQ(expected, source->Next(frame));
    if (!expected) continue;
    EXPECT_EQ(CV_8UC3, frame.type());
    EXPECT_EQ(cv::Size(64, 48), frame.size());
  }
}

// The live view plays a video with the renderer's reader: the same frames, pixel for pixel.
TEST(Sources, VideoFramesAreTheMediaReadersFrames) {
  const std::string path = test::ScratchPath() + "lossy.mp4";
  ASSERT_TRUE(test::WriteClip(path, 66, 50, 4, VideoCodec::kH264));
  const test::DecodedVideo decoded = test::DecodeVideo(path);
  ASSERT_EQ(4u, decoded.frames.size()) << decoded.error;
  std::string why;
  // Ticks as far apart as the frames: each tick gives the next one.
  auto source = OpenSource(path, &why, test::SteppingClock(100));
  ASSERT_TRUE(source) << why;
  cv::Mat frame;
  for (const cv::Mat& expected : decoded.frames) {
    ASSERT_TRUE(source->Next(frame));
    EXPECT_TRUE(SamePixels(expected, frame));
  }
  EXPECT_FALSE(source->Next(frame));
}

// Frames numbered by their value, with the given times.
std::vector<cv::Mat> Numbered(size_t count) {
  std::vector<cv::Mat> frames;
  for (size_t i = 0; i < count; ++i) frames.emplace_back(1, 1, CV_8UC3, cv::Scalar::all(static_cast<double>(i)));
  return frames;
}

class ScriptedTimes : public MadeFrames {
 public:
  explicit ScriptedTimes(const std::vector<double>& times) : MadeFrames(Numbered(times.size()), times) {}
};

TEST(PacedSource, ShowsEachFrameAtItsTimeAndDropsWhatIsLate) {
  struct Case {
    const char* name;
    std::vector<double> times;   // of the frames
    std::vector<int64_t> ticks;  // clock at each call
    std::vector<int> shown;      // frame given at each tick, -1 for none
  };
  const Case cases[] = {
      {"10 fps at 30 ms ticks", {0, 100, 200}, {0, 30, 60, 90, 120, 150, 180, 210, 240}, {0, -1, -1, -1, 1, -1, -1, 2, -1}},
      {"late ticks drop frames", {0, 100, 200, 300, 400}, {0, 250, 260, 420, 430}, {0, 2, -1, 4, -1}},
      {"times start anywhere", {5000, 5100}, {70, 100, 170}, {0, -1, 1}},
      {"times that do not increase", {0, 0, 0}, {0, 0, 0, 0}, {0, 1, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t now = 0;
    auto frames = std::make_unique<ScriptedTimes>(c.times);
    const MadeFrames& made = *frames;
    PacedSource source(std::move(frames), [&now] { return now; });
    int shown = 0;
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      now = c.ticks[i];
      cv::Mat frame;
      ASSERT_EQ(c.shown[i] >= 0, source.Next(frame)) << "tick at " << now;
      if (c.shown[i] >= 0) {
        ++shown;
        EXPECT_EQ(c.shown[i], frame.at<cv::Vec3b>(0, 0)[0]) << "tick at " << now;
      }
    }
    // Frames passed over are never made into pictures.
    EXPECT_EQ(shown, made.made);
  }
}

// Frames as ScriptedTimes gives them, and stretches of sound 50 ms long from
// the given time on, each holding its own time as its one sample.
class ScriptedSound : public ScriptedTimes {
 public:
  ScriptedSound(std::vector<double> times, int64_t soundFrom, int* opened)
      : ScriptedTimes(std::move(times)), soundFrom_(soundFrom), opened_(opened) {}
  std::unique_ptr<TimedSound> Sound(double fromMs) override {
    ++*opened_;
    struct Stretches : TimedSound {
      int64_t next;
      bool Read(SoundChunk* chunk) override {
        *chunk = SoundChunk{{static_cast<float>(next)}, 20, 1, next};
        next += 50;
        return true;
      }
    };
    auto sound = std::make_unique<Stretches>();
    sound->next = std::max(soundFrom_, soundFrom_ + (static_cast<int64_t>(fromMs) - soundFrom_) / 50 * 50);
    return sound;
  }

 private:
  int64_t soundFrom_;
  int* opened_;
};

TEST(PacedSource, HandsOnItsSoundOnTheClockItsFramesKeepOnlyWhileASinkTakesIt) {
  struct Case {
    const char* name;
    int64_t sinkAt;  // clock when the sink is set; -1 for never
    std::vector<std::pair<int64_t, int64_t>> heard;  // stretches handed on: video time, clock
  };
  // Frames at 5000, 5100, 5200 ms of the video, shown from the clock's 70 ms
  // on; ticks every 50 ms; sound from 4950 ms of the video.
  const Case cases[] = {
      {"before the first frame", 70,
       {{4950, 20}, {5000, 70}, {5050, 120}, {5100, 170}, {5150, 220}, {5200, 270}, {5250, 320}, {5300, 370}}},
      {"mid-way", 170, {{5100, 170}, {5150, 220}, {5200, 270}, {5250, 320}, {5300, 370}}},
      {"never", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t now = 0;
    int opened = 0;
    PacedSource source(std::make_unique<ScriptedSound>(std::vector<double>{5000, 5100, 5200}, 4950, &opened),
                       [&now] { return now; });
    std::vector<std::pair<int64_t, int64_t>> heard;
    std::vector<int> shown;
    for (now = 70; now <= 320; now += 50) {
      if (now == c.sinkAt) {
        EXPECT_TRUE(source.SetSoundSink([&heard](SoundChunk chunk) {
          heard.emplace_back(static_cast<int64_t>(chunk.samples[0]), chunk.ms);
        }));
      }
      cv::Mat frame;
      if (source.Next(frame)) shown.push_back(frame.at<cv::Vec3b>(0, 0)[0]);
    }
    EXPECT_EQ(c.heard, heard);
    EXPECT_EQ(c.sinkAt >= 0 ? 1 : 0, opened) << "the sound is decoded only for a sink";
    EXPECT_EQ((std::vector<int>{0, 1, 2}), shown);
  }
}

TEST(PacedSource, ASinkTakesNoMoreOnceTakenAwayAndAVideoWithoutSoundHasNone) {
  int64_t now = 0;
  int opened = 0;
  PacedSource source(std::make_unique<ScriptedSound>(std::vector<double>{0, 100, 200}, 0, &opened),
                     [&now] { return now; });
  int heard = 0;
  ASSERT_TRUE(source.SetSoundSink([&heard](SoundChunk) { ++heard; }));
  cv::Mat frame;
  ASSERT_TRUE(source.Next(frame));
  const int before = heard;
  EXPECT_GT(before, 0);
  source.SetSoundSink(nullptr);
  now = 100;
  ASSERT_TRUE(source.Next(frame));
  EXPECT_EQ(before, heard);

  PacedSource silent(std::make_unique<ScriptedTimes>(std::vector<double>{0, 100}), [&now] { return now; });
  EXPECT_FALSE(silent.SetSoundSink([](SoundChunk) {}));
}

TEST(Sources, NoCamerasAmongOtherFiles) {
  const std::string dir = test::ScratchPath("fake-dev");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/video0") << "a plain file named like a device\n";
  EXPECT_TRUE(ListCameras(dir).empty());
  EXPECT_TRUE(ListCameras(dir + "/missing").empty());
}

}  // namespace
}  // namespace plix
