// The still-picture command's screen pieces on the desktop: a file chooser, an
// image window of our own and a message box.
#pragma once

#include <memory>
#include <string>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "detect/still_picture.hpp"

namespace plix {

class StillPictureWindow;

// The chooser's filter entries in the order offered: BMP (active when it opens)
// and JPG as first given, one entry per picture type the reader takes, then all files.
// Qt takes the patterns from the parentheses that end an entry, so nothing may follow them.
QStringList PictureFilters();

class DesktopStillPictureUi : public StillPictureUi {
 public:
  // parent owns the chooser and the message box while they are open and gives
  // the image window its screen; it may be null. The image window is a window
  // of its own, never blocked by the parent nor sending it keys.
  explicit DesktopStillPictureUi(QWidget* parent);
  ~DesktopStillPictureUi() override;

  // Opens in the folder and with the filter last used.
  bool ChoosePicture(std::string* path) override;
  void ShowPicture(const std::string& windowName, const cv::Mat& picture) override;
  void ShowMessage(const std::string& text) override;
  void CloseWindow() override;

  // The image window once a picture has been shown; null before.
  StillPictureWindow* window() const { return window_.get(); }

 private:
  QWidget* parent_;
  std::unique_ptr<StillPictureWindow> window_;
};

}  // namespace plix
