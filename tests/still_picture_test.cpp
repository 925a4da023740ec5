// The still-picture command: chosen file, its own cascade from the current directory, image window or message.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "detect/still_picture.hpp"
#include "tests/still_picture_support.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::DataPath;
using test::FakeStillPictureUi;
using test::SamePixels;
using test::ScratchWorkingDirectory;

// Runs the still-picture command against a fake user interface and checks what it would have
// shown. For each case a working directory is filled with good and damaged files, the fake answers
// the file chooser, and the command runs once. It must then show one marked picture, give one
// message about the cascade, or stay silent. The expected picture is built separately with a
// cascade loaded by the test, using the same marking routine, so agreement means the command read
// and converted the file properly.
enum class CascadeFile { kGood, kMissing, kMalformed, kDirectory };

// Lays out the working directory: the pictures the cases choose, and plix.dat as asked.
void Prepare(const ScratchWorkingDirectory& dir, CascadeFile cascade) {
  dir.Copy(DataPath("astronaut.png"), "astronaut.png");
  dir.Copy(DataPath("coffee.png"), "coffee.png");
  dir.Copy(DataPath("astronaut.png"), "照片 ü/宇航员—Ω.png");
  cv::Mat grey;
  cv::cvtColor(cv::imread(DataPath("astronaut.png")), grey, cv::COLOR_BGR2GRAY);
  // Bare names land in the current directory, so the scratch directory must already be in place
  // when this runs.
  ASSERT_TRUE(cv::imwrite("grey.bmp", grey));
  dir.Write("notes.jpg", "not a picture, only a name that looks like one\n");
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", grey, jpeg));
  dir.Write("cut.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  std::vector<uchar> bmp;
  ASSERT_TRUE(cv::imencode(".bmp", grey, bmp));
  dir.Write("cut.bmp", std::string(bmp.begin(), bmp.begin() + bmp.size() / 2));
  // BMP stores these fields with the lowest byte first: 0xA0 + 0x86 * 256 + 0x01 * 65536 = 160 +
  // 34304 + 65536 = 100000. The file stays small while its header claims ten thousand million
  // pixels. The shortened copy is written before this change and keeps the true size.
  for (int field : {18, 22}) {  // width and height: 100000 each
    bmp[field] = 0xA0, bmp[field + 1] = 0x86, bmp[field + 2] = 0x01, bmp[field + 3] = 0;
  }
  dir.Write("huge.bmp", std::string(bmp.begin(), bmp.end()));
  dir.Write("empty.bmp", "");
  std::filesystem::create_directories("folder.jpg");
  cv::Mat colour = cv::imread(DataPath("astronaut.png")), deep, alpha;
  colour.convertTo(deep, CV_16UC3, 257);
  ASSERT_TRUE(cv::imwrite("deep.png", deep));
  cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
  ASSERT_TRUE(cv::imwrite("alpha.png", alpha));
  // A missing cascade needs no step: the file is simply not made.
  if (cascade == CascadeFile::kGood) dir.Copy(PLIX_CASCADE, kCascadeFileName);
  if (cascade == CascadeFile::kDirectory) std::filesystem::create_directories(kCascadeFileName);
  if (cascade == CascadeFile::kMalformed) {
    // The head of a real cascade: the XML breaks off in the middle of a stage.
    const std::string whole = dir.Copy(PLIX_CASCADE, "whole.xml");
    std::ifstream in(whole, std::ios::binary);
    std::string head(3000, '\0');
    in.read(head.data(), head.size());
    dir.Write(kCascadeFileName, head);
  }
}

TEST(StillPicture, ChosenPictureToWindowOrMessage) {
  struct Case {
    const char* name;
    const char* chosen;  // relative to the working directory; null: the chooser is cancelled
    CascadeFile cascade;
    bool shown;          // the marked picture goes to the image window
    int faces;           // circles in it
    bool message;        // the cascade message instead
  };
  const Case cases[] = {
      {"cancelled", nullptr, CascadeFile::kGood, false, 0, false},
      {"one face", "astronaut.png", CascadeFile::kGood, true, 1, false},
      {"no face, unchanged", "coffee.png", CascadeFile::kGood, true, 0, false},
      {"grey picture", "grey.bmp", CascadeFile::kGood, true, 1, false},
      {"text file named .jpg", "notes.jpg", CascadeFile::kGood, false, 0, false},
      {"JPEG cut short", "cut.jpg", CascadeFile::kGood, false, 0, false},
      {"missing file", "absent.jpg", CascadeFile::kGood, false, 0, false},
      {"empty file", "empty.bmp", CascadeFile::kGood, false, 0, false},
      {"BMP cut short", "cut.bmp", CascadeFile::kGood, false, 0, false},
      {"BMP claiming an enormous size", "huge.bmp", CascadeFile::kGood, false, 0, false},
      {"directory", "folder.jpg", CascadeFile::kGood, false, 0, false},
      {"16-bit picture", "deep.png", CascadeFile::kGood, true, 1, false},
      {"picture with alpha", "alpha.png", CascadeFile::kGood, true, 1, false},
      {"non-ASCII path", "照片 ü/宇航员—Ω.png", CascadeFile::kGood, true, 1, false},
      {"cascade missing", "astronaut.png", CascadeFile::kMissing, false, 0, true},
      {"cascade malformed", "astronaut.png", CascadeFile::kMalformed, false, 0, true},
      {"cascade is a directory", "astronaut.png", CascadeFile::kDirectory, false, 0, true},
      {"unreadable picture, cascade missing", "notes.jpg", CascadeFile::kMissing, false, 0, false},
  };
  const std::unique_ptr<Cascade> cascade = test::TestCascade();
  ASSERT_TRUE(cascade);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchWorkingDirectory dir;
    Prepare(dir, c.cascade);
    FakeStillPictureUi ui;
    // When nothing is chosen the answer stays unset, which stands for a cancelled chooser.
    if (c.chosen) ui.answer = (std::filesystem::current_path() / c.chosen).string();

    RunStillPictureCommand(ui);

    EXPECT_EQ(1, ui.choices);
    // Comparing whole lists also rules out extra or repeated messages. In the last case both
    // picture and cascade are unusable and no message is expected, so an unreadable picture ends
    // the command silently whatever the cascade's state.
    EXPECT_EQ(c.message ? std::vector<std::string>{kCascadeNotLoadedMessage} : std::vector<std::string>{},
              ui.messages);
    // Stops the test on a wrong count, as the lines below use the first entry.
    ASSERT_EQ(c.shown ? 1u : 0u, ui.shown.size());
    if (!c.shown) continue;
    EXPECT_EQ("人脸检测", ui.shown[0].first);
    const cv::Mat& shown = ui.shown[0].second;
    EXPECT_EQ(CV_8UC3, shown.type());
    // The picture as the file holds it, in colour: a grey file comes with one channel.
    cv::Mat picture = cv::imread(*ui.answer, cv::IMREAD_ANYCOLOR);
    if (std::string(c.chosen) == "grey.bmp") {
      ASSERT_EQ(1, picture.channels());
      cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
    }
    EXPECT_EQ(c.faces, static_cast<int>(DetectFaces(picture, cascade.get()).size()));
    cv::Mat marked = picture.clone();
    MarkFaces(marked, cascade.get());
    EXPECT_TRUE(SamePixels(marked, shown));
    // With no face the picture must come through untouched, and with one it must differ. Without
    // this check, marking that drew nothing would satisfy the comparison above, since both sides
    // use it.
    EXPECT_EQ(c.faces == 0, SamePixels(picture, shown)) << "circles drawn";
  }
}

}  // namespace
}  // namespace plix
