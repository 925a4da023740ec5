// A face cascade loaded from its data file, and the one detection call the marker makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace plix {

class Cascade {
 public:
  explicit Cascade(std::unique_ptr<cv::CascadeClassifier> classifier);
  ~Cascade();

  // Faces in an 8-bit grey picture, as the library's multi-scale detector finds
  // them with scale step 1.1, two neighbours, no flags and smallest face 30 x 30;
  // in no fixed order. Nothing when the cascade cannot run on the picture.
  std::vector<cv::Rect> Detect(const cv::Mat& grey) const;

 private:
  std::unique_ptr<cv::CascadeClassifier> classifier_;
};

// Loads a cascade from a file; null when the file is missing or is not a usable
// cascade, with the reason in *error.
std::unique_ptr<Cascade> LoadCascade(const std::string& path, std::string* error);

}  // namespace plix
