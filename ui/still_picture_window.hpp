// The image window of the still-picture command: an ordinary window of its own
// that shows one picture at a time, no larger than the screen allows.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <opencv2/core.hpp>

namespace plix {

// The size at which a picture is shown in an area: its own when it fits, else
// the largest that fits with its aspect kept (never below one pixel).
QSize FitInside(QSize picture, QSize area);

class StillPictureWindow : public QWidget {
 public:
  StillPictureWindow();

  // Shows the picture, scaled down so that the window with its frame fits the
  // available area, and moved into that area; then raises and activates the
  // window. frame is the size the frame adds, used until the window has one.
  void ShowPicture(const QString& title, const cv::Mat& picture, const QRect& available, QSize frame);

  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Escape and Ctrl+W close the window; no key goes on to another window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage image_;  // as shown, already scaled
};

}  // namespace plix
