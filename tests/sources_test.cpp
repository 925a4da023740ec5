// Frame sources named by --source.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "live/sources.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::StructuredPicture;

// Opens sources by name and checks what comes back: a null source with a reason, a picture that
// repeats without end, or a video that stops after its last frame. Callers pull frames one at a
// time through Next, which returns false when there are no more. Inputs are made in the scratch
// folder first, so their contents are known.
TEST(Sources, UnopenableSourcesAreNamedWithAReason) {
  const std::string dir = test::ScratchPath();
  std::ofstream(dir + "notes.txt") << "not a video\n";
  // 4294967296 is 2 to the power 32: cut to 32 bits it would become 0, a different camera number.
  const char* cases[] = {"97", "4294967296", "/no/such/file.avi", "notes.txt"};
  for (const char* name : cases) {
    const std::string source = name[0] == 'n' ? dir + name : name;
    std::string why;
    EXPECT_EQ(nullptr, OpenSource(source, &why)) << source;
    EXPECT_FALSE(why.empty()) << source;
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

TEST(Sources, VideoDeliversItsFramesThenNoMore) {
  const std::string path = test::ScratchPath() + "clip.avi";
  {
    // The inner block destroys the writer, which completes the file before it is opened for
    // reading. Motion JPEG is lossy, so only type and size are compared below.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 3; ++i) writer.write(StructuredPicture(64, 48, i));
  }
  std::string why;
  auto source = OpenSource(path, &why);
  ASSERT_TRUE(source) << why;
  cv::Mat frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(source->Next(frame)) << "frame " << i;
    EXPECT_EQ(CV_8UC3, frame.type());
    EXPECT_EQ(cv::Size(64, 48), frame.size());
  }
  // Asked twice, because the end must last.
  EXPECT_FALSE(source->Next(frame));
  EXPECT_FALSE(source->Next(frame));
}

}  // namespace
}  // namespace plix
