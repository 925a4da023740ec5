#include "detect/still_picture.hpp"

#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "media/picture_file.hpp"

namespace plix {

const char* const kStillWindowName = "人脸检测";
const char* const kCascadeNotLoadedMessage = "无法加载分类器，请确认后重试！";

namespace {

// The picture with its own channel count, as 8-bit BGR; empty when it cannot be read.
cv::Mat LoadStillPicture(const std::string& path) {
  std::string why;
  cv::Mat picture = ReadPicture(path, cv::IMREAD_ANYCOLOR, &why);
  // A grey picture comes with one channel; the marker works on three.
  if (!picture.empty() && picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
  return picture;
}

}  // namespace

void RunStillPictureCommand(StillPictureUi& ui) {
  std::string path;
  if (!ui.ChoosePicture(&path)) return;
  cv::Mat picture = LoadStillPicture(path);
  if (picture.empty()) return;
  // The picture is read before the cascade: an unreadable file stays silent
  // even when the cascade is missing too.
  std::string why;
  const std::unique_ptr<Cascade> cascade = LoadCascade(kCascadeFileName, &why);
  if (!cascade) {
    ui.ShowMessage(kCascadeNotLoadedMessage);
    return;
  }
  MarkFaces(picture, cascade.get());
  ui.ShowPicture(kStillWindowName, picture);
}

}  // namespace plix
