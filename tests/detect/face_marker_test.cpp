// The face marker: circle geometry and colours, detection on real pictures, cascade loading.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::DataPath;
using test::SamePixels;

// OpenCV keeps colours in blue, green, red order, so 255 in the third place is red. The fourth
// value takes part in the comparisons too and has to be 0.
const cv::Scalar kRed(0, 0, 255, 0);
const cv::Scalar kOrange(0, 128, 255, 0);

TEST(FaceMarker, CircleForDetection) {
  struct Case {
    cv::Rect detection;
    int number;
    cv::Point centre;
    int radius;
    cv::Scalar colour;
  };
  const Case cases[] = {
      {{100, 80, 60, 60}, 0, {169, 143}, 39, kRed},
      {{150, 100, 40, 40}, 1, {221, 156}, 26, kOrange},
      {{150, 100, 40, 40}, 8, {221, 156}, 26, kRed},      // the ninth circle is red again
      {{0, 0, 30, 30}, 7, {20, 20}, 20, {255, 0, 255, 0}},  // 19.5 rounds to even 20
      {{1, 1, 31, 31}, 9, {21, 21}, 20, kOrange},           // 21.45 and 20.15 round down
  };
  for (const Case& c : cases) {
    const FaceCircle circle = CircleForDetection(c.detection, c.number);
    EXPECT_EQ(c.centre, circle.centre) << c.detection;
    EXPECT_EQ(c.radius, circle.radius) << c.detection;
    EXPECT_EQ(c.colour, circle.colour) << "detection number " << c.number;
  }
  // Two rounds through the eight colours: the remainder picks the colour, so number 8 repeats 0
  // and number 15 repeats 7.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kFaceColors[i % 8], CircleForDetection({0, 0, 30, 30}, i).colour);
}

// Each side is divided by 1.3 and rounded to the nearest whole number: 480 / 1.3 = 369.2 gives
// 369, but 240 / 1.3 = 184.6 gives 185. A side of 1 comes to 0.77 and must stay 1, because a
// picture cannot be resized to nothing.
TEST(FaceMarker, ReducedSize) {
  EXPECT_EQ(cv::Size(492, 369), ReducedSize({640, 480}));
  EXPECT_EQ(cv::Size(246, 185), ReducedSize({320, 240}));
  EXPECT_EQ(cv::Size(1, 1), ReducedSize({1, 1}));
}

TEST(FaceMarker, OneFaceGetsOneRedCircleWhereDetected) {
  auto cascade = test::TestCascade();
  const cv::Mat picture = test::DataPicture("astronaut.png");
  const std::vector<cv::Rect> faces = DetectFaces(picture, cascade.get());
  // Stop on any other count, since faces[0] is read below.
  ASSERT_EQ(1u, faces.size());

  cv::Mat expected = picture.clone();
  const FaceCircle circle = CircleForDetection(faces[0], 0);
  EXPECT_EQ(kRed, circle.colour);
  cv::circle(expected, circle.centre, circle.radius, kRed, 3, cv::LINE_8, 0);

  // Copying a cv::Mat shares its pixels, so without the clone the circles would also land in the
  // picture compared below.
  cv::Mat marked = picture.clone();
  MarkFaces(marked, cascade.get());
  EXPECT_TRUE(SamePixels(expected, marked));
  EXPECT_FALSE(SamePixels(picture, marked));
  // The topmost point of the circle, in the middle of its three pixel wide stroke. The row comes
  // first in at(), so y stands before x.
  EXPECT_EQ(cv::Vec3b(0, 0, 255), marked.at<cv::Vec3b>(circle.centre.y - circle.radius, circle.centre.x));
}

TEST(FaceMarker, UnchangedWithoutFaceOrWithoutCascade) {
  auto cascade = test::TestCascade();
  const struct {
    const char* picture;
    // A null cascade is accepted and means that nothing is marked, even in a picture that does
    // hold a face.
    const Cascade* cascade;
  } cases[] = {{"coffee.png", cascade.get()}, {"astronaut.png", nullptr}};
  for (const auto& c : cases) {
    const cv::Mat picture = test::DataPicture(c.picture);
    cv::Mat marked = picture.clone();
    MarkFaces(marked, c.cascade);
    EXPECT_TRUE(SamePixels(picture, marked)) << c.picture;
  }
}

TEST(FaceMarker, TinyAndEmptyPicturesAreSafe) {
  auto cascade = test::TestCascade();
  for (cv::Size size : {cv::Size(0, 0), cv::Size(1, 1), cv::Size(2, 1), cv::Size(40, 3)}) {
    cv::Mat picture(size, CV_8UC3, cv::Scalar(9, 99, 199));
    const cv::Mat before = picture.clone();
    MarkFaces(picture, cascade.get());
    EXPECT_TRUE(SamePixels(before, picture)) << size;
  }
}

// Nine copies of the face in a 3 x 3 grid.
cv::Mat NineFaces() {
  // Each copy is 256 pixels square and the grid 768, so a coordinate below 256 lies in the first
  // row or column of copies.
  cv::Mat face;
  cv::resize(test::DataPicture("astronaut.png"), face, {256, 256}, 0, 0, cv::INTER_AREA);
  cv::Mat row, grid;
  cv::hconcat(std::vector<cv::Mat>{face, face, face}, row);
  cv::vconcat(std::vector<cv::Mat>{row, row, row}, grid);
  return grid;
}

TEST(FaceMarker, SeveralFacesKeepTheirColoursFromRunToRun) {
  auto cascade = test::TestCascade();
  const cv::Mat picture = NineFaces();
  const std::vector<cv::Rect> faces = DetectFaces(picture, cascade.get());
  // The checks below index up to faces[8], so any other count ends the test here.
  ASSERT_EQ(9u, faces.size());
  for (size_t i = 1; i < faces.size(); ++i) {
    const cv::Rect& a = faces[i - 1];
    const cv::Rect& b = faces[i];
    // Reading order: top edge first, then left edge, then the two sizes to settle ties.
    EXPECT_TRUE(std::tie(a.y, a.x, a.height, a.width) <= std::tie(b.y, b.x, b.height, b.width));
  }

  cv::Mat first = picture.clone();
  MarkFaces(first, cascade.get());
  // A colour follows from a face's place in the list, so the same nine rectangles found in another
  // order would swap colours and fail here.
  for (int run = 0; run < 10; ++run) {
    cv::Mat again = picture.clone();
    MarkFaces(again, cascade.get());
    ASSERT_TRUE(SamePixels(first, again)) << "run " << run;
  }
  // The top-left face is the first, and the ninth circle is red again.
  for (int i : {0, 8}) {
    const FaceCircle c = CircleForDetection(faces[i], i);
    EXPECT_EQ(kRed, c.colour);
    // The leftmost point of the circle, again with the row first.
    EXPECT_EQ(cv::Vec3b(0, 0, 255), first.at<cv::Vec3b>(c.centre.y, c.centre.x - c.radius)) << i;
  }
  EXPECT_LT(CircleForDetection(faces[0], 0).centre.x, 256);
  EXPECT_LT(CircleForDetection(faces[0], 0).centre.y, 256);
}

class CascadeFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = test::ScratchPath() + name;
    // The temporary stream is closed at the end of this statement, so the whole content is in the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(CascadeFile, UnusableFilesAreNoCascade) {
  std::ifstream real(PLIX_CASCADE, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string full((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty.xml", ""},
      {"garbage.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><cascade><stageType>BOOST"},
      {"truncated.xml", full.substr(0, full.size() / 2)},
      {"matrix.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><m type_id=\"opencv-matrix\"><rows>1</rows>"
                     "<cols>1</cols><dt>u</dt><data>1</data></m></opencv_storage>\n"},
      {"text.dat", "this is not a cascade\n"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left by the one before cannot satisfy the check.
    std::string why;
    EXPECT_EQ(nullptr, LoadCascade(Write(c.name, c.content), &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  std::string why;
  EXPECT_EQ(nullptr, LoadCascade(test::ScratchPath() + "no-such-cascade.xml", &why));
  EXPECT_EQ("no such file", why);
  // ScratchPath() without a name is a directory: it exists, so the reason must differ from that of
  // a missing file.
  EXPECT_EQ(nullptr, LoadCascade(test::ScratchPath(), &why));
  EXPECT_EQ("not a regular file", why);
}

}  // namespace
}  // namespace plix
