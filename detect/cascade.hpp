// A face cascade loaded from its data file, and the one detection call the marker makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// How Detect runs. The defaults are the marker's call; tests and benchmarks
// change them to compare with the library's detector.
struct DetectSettings {
  int minNeighbours = 2;  // 0: every accepted window, ungrouped
  int threads = 0;        // 0: as many as the library's thread pool has
};

class Cascade {
 public:
  struct Impl;
  explicit Cascade(std::unique_ptr<Impl> impl);
  ~Cascade();

  // Faces in an 8-bit grey picture, exactly as the library's multi-scale
  // detector finds them with scale step 1.1, two neighbours, no flags and
  // smallest face 30 x 30; in no fixed order. Safe to call from several
  // threads at once. Nothing when the picture is not 8-bit grey.
  std::vector<cv::Rect> Detect(const cv::Mat& grey) const;
  std::vector<cv::Rect> Detect(const cv::Mat& grey, const DetectSettings& settings) const;

  // True when the cascade needs what only the library's detector runs
  // (tilted features or deeper trees), which then detects instead.
  bool UsesLibraryDetector() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Loads a cascade from a file and checks it whole; null when the file is
// missing or is not a usable cascade, with the first problem in *error (one line).
std::unique_ptr<Cascade> LoadCascade(const std::string& path, std::string* error);

}  // namespace plix
