#include "detect/still_picture.hpp"

#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "media/picture_file.hpp"

namespace plix {

const char* const kStillWindowName = "人脸检测";
const char* const kCascadeNotLoadedMessage = "无法加载分类器，请确认后重试！";
const char* const kPictureNotReadMessage = "无法读取图片：";

namespace {

// The picture with its own channel count, as 8-bit BGR; empty, with the reason
// in *why, when it cannot be read.
cv::Mat LoadStillPicture(const std::string& path, std::string* why) {
  cv::Mat picture = ReadPicture(path, cv::IMREAD_ANYCOLOR, why);
  // A grey picture comes with one channel; the marker works on three.
  if (!picture.empty() && picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
  return picture;
}

}  // namespace

MarkedStill MarkStillPicture(const std::string& path, const std::vector<std::string>& cascadePaths) {
  MarkedStill marked;
  std::string why;
  marked.picture = LoadStillPicture(path, &why);
  // The picture is read before the cascade: an unreadable file is the one
  // thing told even when the cascade is missing too.
  if (marked.picture.empty()) {
    marked.message = kPictureNotReadMessage + path + "\n" + why;
    return marked;
  }
  std::vector<std::string> failures;
  const std::unique_ptr<Cascade> cascade = LoadFirstCascade(cascadePaths, &failures);
  if (!cascade) {
    marked.picture.release();
    marked.message = std::string(kCascadeNotLoadedMessage) + "\n";
    for (const std::string& failure : failures) marked.message += "\n" + failure;
    return marked;
  }
  MarkFaces(marked.picture, cascade.get());
  return marked;
}

void ShowMarkedStill(StillPictureUi& ui, const MarkedStill& marked) {
  if (marked.picture.empty()) {
    ui.ShowMessage(marked.message);
  } else {
    ui.ShowPicture(kStillWindowName, marked.picture);
  }
}

}  // namespace plix
