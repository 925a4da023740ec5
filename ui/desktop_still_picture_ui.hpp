// The still-picture command's screen pieces on the desktop: a file chooser, an
// OpenCV image window and a message box.
#pragma once

#include <array>
#include <string>

#include <QWidget>

#include "detect/still_picture.hpp"

namespace plix {

// The chooser's filter entries in the order offered; the first is active when it opens.
// Qt takes the patterns from the parentheses that end an entry, so nothing may follow them.
inline constexpr std::array<const char*, 2> kPictureFilters = {
    "图像文件格式(*.bmp)",
    "JPG file format (*.jpg)",
};

class DesktopStillPictureUi : public StillPictureUi {
 public:
  // parent owns the chooser and the message box while they are open; it may be null.
  explicit DesktopStillPictureUi(QWidget* parent) : parent_(parent) {}

  bool ChoosePicture(std::string* path) override;
  void ShowPicture(const std::string& windowName, const cv::Mat& picture) override;
  void ShowMessage(const std::string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace plix
