#include "ui/picture_view.hpp"

#include <QPainter>

namespace plix {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::Present(const cv::Mat& frame) {
  frame_ = frame;
  image_ = QImage(frame_.data, frame_.cols, frame_.rows, static_cast<int>(frame_.step),
                  QImage::Format_BGR888);
  update();
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Until the first frame arrives the area is black inside a black frame.
  painter.fillRect(rect(), Qt::black);
  if (!image_.isNull()) painter.drawImage(rect(), image_);
}

}  // namespace plix
