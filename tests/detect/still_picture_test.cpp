// The still-picture command: chosen file, its own cascade from where it is looked for, image window or message.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "detect/still_picture.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"

namespace plix::test {
namespace {

// The command as the mirror runs it, on one thread: choose, mark, show.
void RunCommand(StillPictureUi& ui, const std::vector<std::string>& cascadePaths = CascadePaths()) {
  std::string path;
  if (ui.ChoosePicture(&path)) ShowMarkedStill(ui, MarkStillPicture(path, cascadePaths));
}

enum class CascadeFile { kGood, kMissing, kMalformed, kDirectory };
enum class Told { kNothing, kPicture, kNotRead, kNoCascade };

// Lays out the working directory: the pictures the cases choose, and plix.dat as asked.
void Prepare(const ScratchWorkingDirectory& dir, CascadeFile cascade) {
  dir.Copy(DataPath("astronaut.png"), "astronaut.png");
  dir.Copy(DataPath("coffee.png"), "coffee.png");
  dir.Copy(DataPath("astronaut.png"), "照片 ü/宇航员—Ω.png");
  cv::Mat grey;
  cv::cvtColor(cv::imread(DataPath("astronaut.png")), grey, cv::COLOR_BGR2GRAY);
  ASSERT_TRUE(cv::imwrite("grey.bmp", grey));
  dir.Write("notes.jpg", "not a picture, only a name that looks like one\n");
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", grey, jpeg));
  dir.Write("cut.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  std::vector<uchar> bmp;
  ASSERT_TRUE(cv::imencode(".bmp", grey, bmp));
  dir.Write("cut.bmp", std::string(bmp.begin(), bmp.begin() + bmp.size() / 2));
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
    Told told;           // the marked picture goes to the image window, or a message is shown
    int faces;           // circles in the picture
  };
  const Case cases[] = {
      {"cancelled", nullptr, CascadeFile::kGood, Told::kNothing, 0},
      {"one face", "astronaut.png", CascadeFile::kGood, Told::kPicture, 1},
      {"no face, unchanged", "coffee.png", CascadeFile::kGood, Told::kPicture, 0},
      {"grey picture", "grey.bmp", CascadeFile::kGood, Told::kPicture, 1},
      {"text file named .jpg", "notes.jpg", CascadeFile::kGood, Told::kNotRead, 0},
      {"JPEG cut short", "cut.jpg", CascadeFile::kGood, Told::kNotRead, 0},
      {"missing file", "absent.jpg", CascadeFile::kGood, Told::kNotRead, 0},
      {"empty file", "empty.bmp", CascadeFile::kGood, Told::kNotRead, 0},
      {"BMP cut short", "cut.bmp", CascadeFile::kGood, Told::kNotRead, 0},
      {"BMP claiming an enormous size", "huge.bmp", CascadeFile::kGood, Told::kNotRead, 0},
      {"directory", "folder.jpg", CascadeFile::kGood, Told::kNotRead, 0},
      {"16-bit picture", "deep.png", CascadeFile::kGood, Told::kPicture, 1},
      {"picture with alpha", "alpha.png", CascadeFile::kGood, Told::kPicture, 1},
      {"non-ASCII path", "照片 ü/宇航员—Ω.png", CascadeFile::kGood, Told::kPicture, 1},
      {"cascade missing", "astronaut.png", CascadeFile::kMissing, Told::kNoCascade, 0},
      {"cascade malformed", "astronaut.png", CascadeFile::kMalformed, Told::kNoCascade, 0},
      {"cascade is a directory", "astronaut.png", CascadeFile::kDirectory, Told::kNoCascade, 0},
      {"unreadable picture, cascade missing", "notes.jpg", CascadeFile::kMissing, Told::kNotRead, 0},
  };
  const std::unique_ptr<Cascade> cascade = test::TestCascade();
  ASSERT_TRUE(cascade);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchWorkingDirectory dir;
    Prepare(dir, c.cascade);
    FakeStillPictureUi ui;
    if (c.chosen) ui.answer = (std::filesystem::current_path() / c.chosen).string();

    // Only the current directory: beside the test program there is always a cascade.
    RunCommand(ui, {kCascadeFileName});

    EXPECT_EQ(1, ui.choices);
    ASSERT_EQ(c.told == Told::kNotRead || c.told == Told::kNoCascade ? 1u : 0u, ui.messages.size());
    if (c.told == Told::kNotRead) {
      // The file by name, then the reader's reason.
      const std::string named = kPictureNotReadMessage + *ui.answer + "\n";
      EXPECT_EQ(named, ui.messages[0].substr(0, named.size()));
      EXPECT_GT(ui.messages[0].size(), named.size()) << "a reason follows";
    }
    if (c.told == Told::kNoCascade) {
      // The fixed first line, then every path looked at with its reason.
      const std::string named = std::string(kCascadeNotLoadedMessage) + "\n\n" + kCascadeFileName + ": ";
      EXPECT_EQ(named, ui.messages[0].substr(0, named.size()));
    }
    ASSERT_EQ(c.told == Told::kPicture ? 1u : 0u, ui.shown.size());
    if (c.told != Told::kPicture) continue;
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
    EXPECT_EQ(c.faces == 0, SamePixels(picture, shown)) << "circles drawn";
  }
}

}  // namespace
}  // namespace plix::test

namespace plix::test {
namespace {

TEST(CascadeFile, LookedForInTheCurrentDirectoryThenBesideTheProgramThenInstalled) {
  const ScratchWorkingDirectory dir;
  Prepare(dir, CascadeFile::kMalformed);
  const std::vector<std::string> paths = CascadePaths();
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ((std::filesystem::current_path() / kCascadeFileName).string(), paths[0]);
  // The test programs sit beside the cascade the build puts beside the programs.
  EXPECT_TRUE(std::filesystem::equivalent(PLIX_CASCADE, paths[1])) << paths[1];
  EXPECT_EQ(kInstalledCascade, paths[2]);
  EXPECT_EQ('/', paths[2].front());
  EXPECT_EQ("/share/plix/plix.dat", paths[2].substr(paths[2].size() - 20));
  {
    // Started from the program's own folder, the current directory and the folder are one place.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(paths[1]).parent_path());
    const std::vector<std::string> fromItsFolder = CascadePaths();
    std::filesystem::current_path(here);
    EXPECT_EQ((std::vector<std::string>{paths[1], paths[2]}), fromItsFolder);
  }

  std::vector<std::string> failures;
  EXPECT_TRUE(LoadFirstCascade(paths, &failures)) << "the one beside the program serves";
  const std::string elsewhere = (std::filesystem::current_path() / "elsewhere" / kCascadeFileName).string();
  EXPECT_FALSE(LoadFirstCascade({paths[0], elsewhere}, &failures));
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ(paths[0] + ": ", failures[0].substr(0, paths[0].size() + 2));
  EXPECT_EQ(elsewhere + ": ", failures[1].substr(0, elsewhere.size() + 2));

  FakeStillPictureUi ui;
  ui.answer = (std::filesystem::current_path() / "astronaut.png").string();
  RunCommand(ui);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(1u, ui.shown.size());
}

}  // namespace
}  // namespace plix::test
