#include "detect/cascade.hpp"

#include <sys/stat.h>

#include <mutex>

#include <opencv2/objdetect.hpp>

#include "base/one_line.hpp"
#include "detect/cascade_file.hpp"
#include "detect/haar_scan.hpp"

namespace plix {

// Exactly one of the two detectors.
struct Cascade::Impl {
  std::unique_ptr<HaarScanner> own;
  // The library's detector keeps per-call state in the classifier: one call at a time.
  std::unique_ptr<cv::CascadeClassifier> library;
  std::mutex libraryMutex;
};

Cascade::Cascade(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Cascade::~Cascade() = default;

std::vector<cv::Rect> Cascade::Detect(const cv::Mat& grey) const { return Detect(grey, DetectSettings()); }

std::vector<cv::Rect> Cascade::Detect(const cv::Mat& grey, const DetectSettings& settings) const {
  constexpr double kGroupEps = 0.2;
  std::vector<cv::Rect> faces;
  if (grey.empty() || grey.type() != CV_8UC1) return faces;
  if (impl_->library) {
    std::lock_guard<std::mutex> lock(impl_->libraryMutex);
    impl_->library->detectMultiScale(grey, faces, 1.1, settings.minNeighbours, 0, cv::Size(30, 30));
    return faces;
  }
  const int threads = settings.threads > 0 ? settings.threads : std::max(1, cv::getNumThreads());
  faces = impl_->own->Candidates(grey, threads);
  // The library's own grouping, then its clipping to the picture.
  cv::groupRectangles(faces, settings.minNeighbours, kGroupEps);
  const cv::Rect picture(0, 0, grey.cols, grey.rows);
  std::vector<cv::Rect> clipped;
  clipped.reserve(faces.size());
  for (const cv::Rect& f : faces) {
    const cv::Rect inside = f & picture;
    if (inside.area() > 0) clipped.push_back(inside);
  }
  return clipped;
}

bool Cascade::UsesLibraryDetector() const { return impl_->library != nullptr; }

namespace {

// The reader's complaint in one line. A parsing error carries its text where
// the function name usually goes, as "path(line): what".
std::string ReaderMessage(const cv::Exception& e, const std::string& path) {
  if (e.code != cv::Error::StsParseError) return FirstLine(e.err);
  const std::string prefix = path + "(";
  std::string where = e.func;
  if (where.compare(0, prefix.size(), prefix) == 0) {
    where = "line " + where.substr(prefix.size());
    const size_t close = where.find(')');
    if (close != std::string::npos) where.erase(close, 1);
  }
  return FirstLine(where);
}

}  // namespace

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
  auto impl = std::make_unique<Cascade::Impl>();
  try {
    cv::FileStorage file(path, cv::FileStorage::READ);
    if (!file.isOpened()) {
      *error = "not a readable cascade";
      return nullptr;
    }
    const cv::FileNode root = file.getFirstTopLevelNode();
    CascadeData data;
    std::string problem;
    if (!ReadCascadeData(root, &data, &problem)) {
      *error = "not a usable cascade: " + problem;
      return nullptr;
    }
    if (data.UprightStumps()) {
      impl->own = std::make_unique<HaarScanner>(data);
    } else {
      // Checked above as fully as for our own detector, so the library gets
      // nothing that makes it read outside its tables.
      impl->library = std::make_unique<cv::CascadeClassifier>();
      if (!impl->library->read(root) || impl->library->empty()) {
        *error = "not a usable cascade";
        return nullptr;
      }
    }
  } catch (const cv::Exception& e) {
    // A malformed file makes the reader throw; it is then simply no cascade.
    *error = "not a readable cascade (" + ReaderMessage(e, path) + ")";
    return nullptr;
  }
  return std::make_unique<Cascade>(std::move(impl));
}

}  // namespace plix
