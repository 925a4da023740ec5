// The scanner's split of each level into bands of rows: whatever the threads
// and the band heights, the same windows in the same order as one thread
// scanning whole levels, which are the library's.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "detect/cascade_file.hpp"
#include "detect/face_marker.hpp"
#include "detect/haar_scan.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

HaarScanner TestScanner() {
  cv::FileStorage file(PLIX_CASCADE, cv::FileStorage::READ);
  CascadeData data;
  std::string why;
  EXPECT_TRUE(ReadCascadeData(file.getFirstTopLevelNode(), &data, &why)) << why;
  return HaarScanner(data);
}

// Our windows clipped to the picture as Cascade::Detect clips them, sorted.
std::vector<cv::Rect> Clipped(const std::vector<cv::Rect>& rects, cv::Size size) {
  std::vector<cv::Rect> inside;
  for (const cv::Rect& r : rects) {
    if ((r & cv::Rect(cv::Point(), size)).area() > 0) inside.push_back(r & cv::Rect(cv::Point(), size));
  }
  return test::InReadingOrder(inside);
}

TEST(HaarScan, BandsAndThreadsGiveTheSameWindowsInTheSameOrder) {
  const HaarScanner scanner = TestScanner();
  const cv::Mat face = ReducedGrey(test::DataPicture("astronaut.png"));
  cv::Mat odd, row, tiled;
  cv::resize(face, odd, {645, 487}, 0, 0, cv::INTER_AREA);  // several bands of the largest levels
  cv::hconcat(std::vector<cv::Mat>(3, face(cv::Rect(0, 0, 301, 247))), row);
  cv::vconcat(std::vector<cv::Mat>(2, row), tiled);
  constexpr int kWholeLevels = 1 << 20;
  for (const cv::Mat& grey : {face, odd, tiled}) {
    SCOPED_TRACE(std::to_string(grey.cols) + "x" + std::to_string(grey.rows));
    cv::CascadeClassifier classifier(PLIX_CASCADE);
    const std::vector<cv::Rect> library = test::LibraryFaces(classifier, grey, 0);
    ASSERT_GT(library.size(), 5u);
    test::ForEachInstructionSet({InstructionSet::kSse2, InstructionSet::kAvx2}, [&](InstructionSet) {
      const std::vector<cv::Rect> whole = scanner.Candidates(grey, 1, kWholeLevels);
      EXPECT_EQ(library, Clipped(whole, grey.size())) << ScanPathName();
      // Bands of one row, of an odd height that splits step-two levels unevenly,
      // and the height chosen for the threads (0).
      for (const int threads : {1, 2, 16}) {
        for (const int bandRows : {1, 17, 0}) {
          EXPECT_EQ(whole, scanner.Candidates(grey, threads, bandRows))
              << ScanPathName() << " path, " << threads << " threads, bands of " << bandRows;
        }
      }
    });
  }
}

}  // namespace
}  // namespace plix
