#include "detect/cascade.hpp"

#include <sys/stat.h>

#include "media/one_line.hpp"

namespace plix {

Cascade::Cascade(std::unique_ptr<cv::CascadeClassifier> classifier) : classifier_(std::move(classifier)) {}

Cascade::~Cascade() = default;

std::vector<cv::Rect> Cascade::Detect(const cv::Mat& grey) const {
  std::vector<cv::Rect> faces;
  try {
    classifier_->detectMultiScale(grey, faces, 1.1, 2, 0, cv::Size(30, 30));
  } catch (const cv::Exception&) {
    // A cascade that loads but cannot run finds nothing.
    faces.clear();
  }
  return faces;
}

std::unique_ptr<Cascade> LoadCascade(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = "no such file";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return nullptr;
  }
  auto classifier = std::make_unique<cv::CascadeClassifier>();
  try {
    if (!classifier->load(path) || classifier->empty()) {
      *error = "not a Haar cascade";
      return nullptr;
    }
  } catch (const cv::Exception& e) {
    // A malformed file makes the loader throw; it is then simply no cascade.
    *error = "not a readable cascade (" + FirstLine(e.err) + ")";
    return nullptr;
  }
  return std::make_unique<Cascade>(std::move(classifier));
}

}  // namespace plix
