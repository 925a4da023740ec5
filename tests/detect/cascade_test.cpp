// The cascade: our detector against the library's on many pictures, every path
// and thread count; cascades that are refused, and those left to the library.
#include <algorithm>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "detect/cascade.hpp"
#include "detect/cascade_file.hpp"
#include "detect/face_marker.hpp"
#include "detect/haar_scan.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::LibraryFaces;

// Holds our cascade detector to the results of OpenCV's CascadeClassifier, rectangle for
// rectangle. Pictures are built as grey images, LibraryFaces gives the expected rectangles, and
// Sorted puts ours in reading order so that the order of finding does not count. The comparison is
// repeated for the scan paths and thread counts, with and without grouping. Other tests edit the
// text of the cascade file, write it to a scratch path and load it, to see it refused, handed to
// the library's detector or, cut to three stages, still matched exactly.
std::vector<cv::Rect> Sorted(const std::vector<cv::Rect>& rects) { return test::InReadingOrder(rects); }

cv::Mat Face() { return ReducedGrey(test::DataPicture("astronaut.png")); }

cv::Mat Resized(const cv::Mat& grey, cv::Size size) {
  cv::Mat out;
  cv::resize(grey, out, size, 0, 0, cv::INTER_AREA);
  return out;
}

// The fixed seed gives the same pixels in each run. The upper bound 256 is exclusive, so values
// are 0 to 255. blur is the Gaussian's sigma, from which OpenCV derives the kernel size.
cv::Mat Noise(cv::Size size, int blur) {
  cv::Mat out(size, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(out, cv::RNG::UNIFORM, 0, 256);
  if (blur > 0) cv::GaussianBlur(out, out, cv::Size(0, 0), blur);
  return out;
}

// Makes an n by n grid: a 150 x 150 picture with n = 3 becomes 450 x 450 with nine copies.
cv::Mat Tiled(const cv::Mat& grey, int n) {
  cv::Mat row, grid;
  cv::hconcat(std::vector<cv::Mat>(n, grey), row);
  cv::vconcat(std::vector<cv::Mat>(n, row), grid);
  return grid;
}

// Faces of several sizes on a bright flat ground, so that the sums wrap.
cv::Mat Large() {
  // A flat ground of this size and brightness has a pixel sum of about 1.16 billion, which fits in
  // 32 bits, but a sum of squares of about 271 billion, which does not.
  cv::Mat out(1920, 2560, CV_8UC1, cv::Scalar(235));
  const cv::Mat face = Face();
  for (const cv::Rect& at : {cv::Rect(100, 200, 700, 700), cv::Rect(1500, 900, 420, 380), cv::Rect(2100, 100, 300, 300)}) {
    Resized(face, at.size()).copyTo(out(at));
  }
  return out;
}

struct Picture {
  const char* name;
  // A function rather than a finished image, so the picture is built when its test runs and not
  // while the tests are being registered.
  std::function<cv::Mat()> make;
};

// The entries vary size, brightness, memory layout and content. The 19 x 40 one is narrower than
// the cascade's 20 x 20 window, so no window fits into it, and the flat one has no contrast at
// all.
const Picture kPictures[] = {
    {"face", Face},
    {"nine faces", [] { return Tiled(Resized(Face(), {150, 150}), 3); }},
    {"crop in place", [] { return Face()(cv::Rect(60, 10, 250, 200)); }},  // rows wider than the picture
    {"crop enlarged", [] { return Resized(Face()(cv::Rect(90, 20, 200, 180)), {431, 388}); }},
    {"shrunk", [] { return Resized(Face(), {211, 173}); }},
    // Too small for a 30 x 30 face: the library then scans the one scale nearest it.
    {"nearest scale only", [] { return Resized(Face()(cv::Rect(141, 55, 65, 65)), {28, 28}); }},
    {"odd size", [] { return Resized(Face(), {301, 247}); }},
    {"mirrored", [] { cv::Mat m; cv::flip(Face(), m, 1); return m; }},
    {"darker", [] { cv::Mat m; Face().convertTo(m, -1, 0.45); return m; }},
    {"brighter", [] { cv::Mat m; Face().convertTo(m, -1, 1.2, 60); return m; }},
    {"noise", [] { return Noise({320, 240}, 0); }},
    {"blurred noise", [] { return Noise({333, 251}, 2); }},
    {"flat", [] { return cv::Mat(120, 160, CV_8UC1, cv::Scalar(128)); }},
    {"near white", [] { cv::Mat m; Face().convertTo(m, -1, 0.25, 190); return m; }},
    {"below the window", [] { return Resized(Face(), {19, 40}); }},
    {"large", Large},
};

// GoogleTest finds this by argument type and prints the picture's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const Picture& p, std::ostream* out) { *out << p.name; }

// The sets the scan has a path for: the portable one, and eight windows at once with AVX2.
constexpr std::initializer_list<InstructionSet> kScanSets = {InstructionSet::kSse2, InstructionSet::kAvx2};

class CascadeDetect : public ::testing::TestWithParam<Picture> {};

TEST_P(CascadeDetect, SameRectanglesAsTheLibrary) {
  const cv::Mat grey = GetParam().make();
  auto cascade = test::TestCascade();
  // If the cascade had been left to the library's detector, the comparison below would only set
  // the library against itself.
  ASSERT_FALSE(cascade->UsesLibraryDetector());
  cv::CascadeClassifier library(PLIX_CASCADE);
  // With 0 neighbours the library returns the windows that pass, ungrouped. Comparing these too
  // shows differences that grouping could hide.
  const std::vector<cv::Rect> raw = LibraryFaces(library, grey, 0);
  const std::vector<cv::Rect> grouped = LibraryFaces(library, grey, 2);
  // Each path the processor runs, on one and on two threads.
  test::ForEachInstructionSet(kScanSets, [&](InstructionSet) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::string(ScanPathName()) + " path, threads " + std::to_string(threads));
      DetectSettings settings;
      settings.threads = threads;
      // The settings still have their default for minNeighbours here, so this also ties that
      // default to the library's result with 2.
      EXPECT_EQ(grouped, Sorted(cascade->Detect(grey, settings)));
      settings.minNeighbours = 0;
      EXPECT_EQ(raw, Sorted(cascade->Detect(grey, settings)));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Pictures, CascadeDetect, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                           std::string name = info.param.name;
                           // GoogleTest does not accept spaces in test names, so "nine faces"
                           // becomes "nine_faces".
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(Cascade, FindsTheFixtureFaceAmongManyCandidates) {
  auto cascade = test::TestCascade();
  const cv::Mat grey = Face();
  EXPECT_EQ(1u, cascade->Detect(grey).size());
  DetectSettings raw;
  raw.minNeighbours = 0;
  // The single face comes from more than five overlapping raw windows, so the count of one above
  // is the work of the grouping.
  EXPECT_GT(cascade->Detect(grey, raw).size(), 5u);
}

// The comparison with the library would pass just as well if the scanner fell back to its portable
// path, so this asks it directly whether the vector path is available for this cascade.
TEST(Cascade, TheFrontalFaceCascadeRunsOnTheVectorPath) {
  cv::FileStorage file(PLIX_CASCADE, cv::FileStorage::READ);
  CascadeData data;
  std::string why;
  ASSERT_TRUE(ReadCascadeData(file.getFirstTopLevelNode(), &data, &why)) << why;
  ASSERT_TRUE(data.UprightStumps());
  EXPECT_TRUE(HaarScanner(data).VectorReady());
}

TEST(Cascade, SeveralThreadsMayDetectAtOnce) {
  auto cascade = test::TestCascade();
  const std::vector<cv::Mat> pictures = {Face(), Resized(Face(), {301, 247}), Tiled(Resized(Face(), {150, 150}), 2)};
  std::vector<std::vector<cv::Rect>> expected;
  // Worked out one after another before any thread starts, as the reference for the concurrent
  // calls.
  for (const cv::Mat& p : pictures) expected.push_back(Sorted(cascade->Detect(p)));
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed. They
  // are read only after the joins.
  std::vector<int> mismatches(3, 0);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // In round 0 the threads take pictures 0, 1 and 2, then each moves on by one. Differing
        // sizes are thus in use on the one cascade at once, and over six rounds a thread sees each
        // picture twice.
        const size_t k = (t + round) % pictures.size();
        if (Sorted(cascade->Detect(pictures[k])) != expected[k]) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<int>(3, 0), mismatches);
}

std::string CascadeText() {
  std::ifstream in(PLIX_CASCADE, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The cascade text with the first `from` replaced by `to`.
std::string Edited(const std::string& from, const std::string& to) {
  std::string text = CascadeText();
  const size_t at = text.find(from);
  // An edit that matches nothing would hand back the intact cascade, and the test using it would
  // fail for a misleading reason; this names the text that was not found.
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string WriteCascade(const std::string& name, const std::string& content) {
  const std::string path = test::ScratchPath() + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Only the first of the cascade's features is kept.
std::string FeaturesDeleted() {
  std::string text = CascadeText();
  const std::string firstEnd = "</rects></_>";
  // The search starts at the features section and stops after the first feature's closing tags.
  // Cutting from there up to the section's end keeps the XML well formed, so the loader gets as
  // far as the feature indexes.
  const size_t keep = text.find(firstEnd, text.find("<features>")) + firstEnd.size();
  text.erase(keep, text.find("</features>") - keep);
  return text;
}

// The first classifier's only node: left child, right child, feature index, threshold. A child of
// 0 or below names a leaf, so 0 and -1 are leaves 0 and 1.
const char* const kFirstStump = "0 -1 0 4.0141958743333817e-03";

TEST(Cascade, HostileFilesAreRefusedWithTheFirstProblem) {
  // Each entry spoils one thing and expects the reason to say where. In "rect-outside" the
  // rectangle starts at x = 3 and is 18 wide, so it ends at 21, past the 20 wide window. In
  // "tree-loop" child 1 would be a second node, but the tree has only node 0.
  const struct {
    const char* name;
    std::string content;
    const char* problem;  // part of the one-line reason
  } cases[] = {
      {"lbp", Edited("<featureType>HAAR", "<featureType>LBP"), "feature type 'LBP' is not HAAR"},
      {"index-huge", Edited(kFirstStump, "0 -1 99999 4.0141958743333817e-03"),
       "stage 0, classifier 0: feature index 99999 out of range (0..2134)"},
      {"index-negative", Edited(kFirstStump, "0 -1 -5 4.0141958743333817e-03"), "feature index -5 out of range"},
      {"index-nan", Edited(kFirstStump, "0 -1 .Nan 4.0141958743333817e-03"), "feature index is not an integer"},
      {"index-real", Edited(kFirstStump, "0 -1 2.5 4.0141958743333817e-03"), "feature index is not an integer"},
      {"features-deleted", FeaturesDeleted(), "stage 0, classifier 1: feature index 1 out of range (0..0)"},
      {"rect-outside", Edited("3 7 14 4 -1.", "3 7 18 4 -1."),
       "feature 0, rectangle 0: 3 7 18 4 is not inside the 20x20 window"},
      {"four-rects", Edited("3 9 14 2 2.</_>", "3 9 14 2 2.</_><_>1 1 2 2 1.</_><_>1 1 2 2 1.</_>"),
       "feature 0: 4 rectangles"},
      {"weight-nan", Edited("3 7 14 4 -1.", "3 7 14 4 .Nan"), "feature 0, rectangle 0: weight is not a finite"},
      {"threshold-nan", Edited(kFirstStump, "0 -1 0 .Nan"), "stage 0, classifier 0: threshold is not a finite"},
      {"leaf-inf", Edited("3.3794190734624863e-02", "1e999"), "stage 0, classifier 0: leaf 0 is not a finite"},
      {"stage-threshold-nan", Edited("8.2268941402435303e-01", ".Nan"), "stage 0: threshold is not a finite"},
      {"stage-count", Edited("<stageNum>22", "<stageNum>23"), "stage count 23 but 22 stages follow"},
      {"classifier-count", Edited("<maxWeakCount>3</maxWeakCount>", "<maxWeakCount>4</maxWeakCount>"),
       "stage 0: classifier count 4 but 3 classifiers follow"},
      {"tree-loop", Edited(kFirstStump, "1 -1 0 4.0141958743333817e-03"), "child 1 is neither"},
      {"window", Edited("<width>20</width>", "<width>0</width>"), "window size 0x20 out of range"},
      {"old-format", "<?xml version=\"1.0\"?>\n<opencv_storage><c type_id=\"opencv-haar-classifier\">"
                     "<size>20 20</size><stages></stages></c></opencv_storage>\n",
       "not a cascade in the library's current format"},
      {"not-xml", "this is not a cascade\n", "not a readable cascade"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(nullptr, LoadCascade(WriteCascade(c.name, c.content), &why)) << c.name;
    EXPECT_NE(std::string::npos, why.find(c.problem)) << c.name << ": " << why;
    // The reason must stay on one line even where the XML parser fails with a message of its own.
    EXPECT_EQ(std::string::npos, why.find('\n')) << c.name << ": " << why;
  }
}

TEST(Cascade, TiltedFeaturesAndDeeperTreesGoToTheLibrary) {
  // The second edit makes a valid tree of two nodes: node 0 leads to node 1 or leaf 1, and node 1
  // to leaf 0 or leaf 2. That takes three leaf values, so 0.2 is put in front of the two already
  // there.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"tilted", Edited("<_>\n          3 7 14 4 -1.</_>\n        <_>\n          3 9 14 2 2.</_></rects>",
                        "<_>10 2 6 4 -1.</_><_>10 4 6 2 2.</_></rects><tilted>1</tilted>")},
      {"tree", Edited(kFirstStump + std::string("</internalNodes>\n          <leafValues>\n            "),
                      "1 -1 0 4.0141958743333817e-03 0 -2 1 1.5e-02</internalNodes><leafValues>0.2 ")},
  };
  const cv::Mat grey = Face();
  for (const auto& c : cases) {
    const std::string path = WriteCascade(c.name, c.content);
    std::string why;
    auto cascade = LoadCascade(path, &why);
    ASSERT_TRUE(cascade) << c.name << ": " << why;
    EXPECT_TRUE(cascade->UsesLibraryDetector()) << c.name;
    // Loaded from the same edited file, so both sides run the changed cascade.
    cv::CascadeClassifier library(path);
    EXPECT_EQ(LibraryFaces(library, grey, 2), Sorted(cascade->Detect(grey))) << c.name;
  }
}

// Only the first three stages: far more windows pass, many of them close to a
// threshold, so that any slip in the arithmetic shows.
std::string FirstThreeStages() {
  // The declared count has to agree with the stages left below, or the loader refuses the file as
  // in the "stage-count" case.
  std::string text = Edited("<stageNum>22", "<stageNum>3");
  const std::string stageStart = "\n    <_>\n      <maxWeakCount>";
  size_t at = text.find("<stages>");
  // Each search starts one past the last match, so after four of them the position is the start of
  // the fourth stage. Erasing from there to the closing tag leaves the first three.
  for (int i = 0; i < 4; ++i) at = text.find(stageStart, at + 1);
  text.erase(at, text.find("</stages>") - at);
  return text;
}

TEST(Cascade, ShortCascadeAcceptsTheSameManyWindows) {
  const std::string path = WriteCascade("three-stages.xml", FirstThreeStages());
  std::string why;
  auto cascade = LoadCascade(path, &why);
  ASSERT_TRUE(cascade) << why;
  cv::CascadeClassifier library(path);
  for (const cv::Mat& grey : {Noise({160, 120}, 0), Noise({171, 133}, 2), Resized(Face(), {150, 150})}) {
    const std::vector<cv::Rect> raw = LibraryFaces(library, grey, 0);
    // Makes sure the short cascade really lets many windows through; an almost empty list would
    // make the comparison below prove little.
    EXPECT_GT(raw.size(), 100u);
    test::ForEachInstructionSet(kScanSets, [&](InstructionSet) {
      DetectSettings settings;
      EXPECT_EQ(LibraryFaces(library, grey, 2), Sorted(cascade->Detect(grey, settings))) << ScanPathName();
      settings.minNeighbours = 0;
      EXPECT_EQ(raw, Sorted(cascade->Detect(grey, settings))) << ScanPathName();
    });
  }
}

}  // namespace
}  // namespace plix
