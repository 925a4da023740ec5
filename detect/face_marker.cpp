#include "detect/face_marker.hpp"

#include <algorithm>
#include <tuple>

#include <opencv2/imgproc.hpp>

namespace plix {

const char* const kCascadeFileName = "plix.dat";

const std::array<cv::Scalar, 8> kFaceColors = {{
    {0, 0, 255, 0},    // red
    {0, 128, 255, 0},  // orange
    {0, 255, 255, 0},  // yellow
    {0, 255, 0, 0},    // green
    {255, 128, 0, 0},  // light blue
    {255, 255, 0, 0},  // cyan
    {255, 0, 0, 0},    // blue
    {255, 0, 255, 0},  // magenta
}};

FaceCircle CircleForDetection(const cv::Rect& r, int i) {
  const double scale = kDetectionScale;
  // Width and height are added as ints, then scaled by 0.25 and by the scale in that order.
  return FaceCircle{
      cv::Point(cvRound((r.x + r.width * 0.5) * scale), cvRound((r.y + r.height * 0.5) * scale)),
      cvRound((r.width + r.height) * 0.25 * scale), kFaceColors[i % 8]};
}

cv::Size ReducedSize(cv::Size picture) {
  return cv::Size(cvRound(picture.width / kDetectionScale), cvRound(picture.height / kDetectionScale));
}

cv::Mat ReducedGrey(const cv::Mat& picture) {
  cv::Mat grey, reduced;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, reduced, ReducedSize(picture.size()), 0, 0, cv::INTER_LINEAR);
  grey.release();  // not needed while the detector runs, which on a large picture takes the most memory
  cv::equalizeHist(reduced, reduced);
  return reduced;
}

std::vector<cv::Rect> DetectFaces(const cv::Mat& picture, const Cascade* cascade) {
  std::vector<cv::Rect> faces;
  if (cascade == nullptr || picture.empty()) return faces;
  faces = cascade->Detect(ReducedGrey(picture));
  // The detector runs in parallel and returns faces in no fixed order; reading
  // order keeps each face's colour the same from run to run.
  std::sort(faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
  });
  return faces;
}

std::vector<FaceCircle> MarkFaces(cv::Mat& picture, const Cascade* cascade) {
  const std::vector<cv::Rect> faces = DetectFaces(picture, cascade);
  std::vector<FaceCircle> circles;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
    const FaceCircle& c = circles.emplace_back(CircleForDetection(faces[i], i));
    cv::circle(picture, c.centre, c.radius, c.colour, 3, cv::LINE_8, 0);
  }
  return circles;
}

}  // namespace plix
