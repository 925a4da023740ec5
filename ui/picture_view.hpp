// The picture area: keeps the last finished frame and paints it stretched over its rectangle.
#pragma once

#include <QImage>
#include <QWidget>

#include <opencv2/core.hpp>

#include "live/frame_loop.hpp"

namespace plix {

class PictureView : public QWidget, public ViewSurface {
 public:
  explicit PictureView(QWidget* parent = nullptr);

  // Keeps the frame (no further copy) and schedules a repaint.
  void Present(const cv::Mat& frame) override;

  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  cv::Mat frame_;  // owns the pixels image_ points into
  QImage image_;
};

}  // namespace plix
