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

void RunStillPictureCommand(StillPictureUi& ui, const std::vector<std::string>& cascadePaths) {
  std::string path;
  if (!ui.ChoosePicture(&path)) return;
  std::string why;
  cv::Mat picture = LoadStillPicture(path, &why);
  // The picture is read before the cascade: an unreadable file is the one
  // thing told even when the cascade is missing too.
  if (picture.empty()) {
    ui.ShowMessage(kPictureNotReadMessage + path + "\n" + why);
    return;
  }
  std::vector<std::string> failures;
  const std::unique_ptr<Cascade> cascade = LoadFirstCascade(cascadePaths, &failures);
  if (!cascade) {
    std::string text = std::string(kCascadeNotLoadedMessage) + "\n";
    for (const std::string& failure : failures) text += "\n" + failure;
    ui.ShowMessage(text);
    return;
  }
  MarkFaces(picture, cascade.get());
  ui.ShowPicture(kStillWindowName, picture);
}

}  // namespace plix
