/*
 * Holds one frame as a cv::Mat together with a QImage that points into its pixels, so the two are
 * set and dropped together. A frame and a hint exclude each other: presenting clears the hint, and
 * showing a hint drops the frame.
 */
#include "ui/picture_view.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace plix {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // Qt then doesn't clear the background, so paintEvent has to cover the whole area itself, hence
  // its black fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::Present(const cv::Mat& frame) {
  // Assigning a cv::Mat shares the pixels and keeps them alive for image_.
  frame_ = frame;
  image_ = QImage(frame_.data, frame_.cols, frame_.rows, static_cast<int>(frame_.step),
                  QImage::Format_BGR888);
  hint_.clear();
  update();
}

void PictureView::Withdraw() {
  // No repaint: the next frame is presented before the window paints again.
  image_ = QImage();
  frame_.release();
}

void PictureView::ShowHint(const QString& text) {
  if (image_.isNull() && hint_ == text) return;
  image_ = QImage();
  frame_.release();
  hint_ = text;
  update();
}

void PictureView::SetKeepAspect(bool keep) {
  keepAspect_ = keep;
  update();
}

QRect PictureView::PictureRect(QSize picture, QSize area, bool keepAspect) {
  // An empty picture has no aspect to keep. Otherwise 640x480 in 1920x1080 becomes 1440x1080 at x
  // = 240, with black bars at both sides.
  if (!keepAspect || picture.isEmpty()) return QRect(QPoint(0, 0), area);
  const QSize fitted = picture.scaled(area, Qt::KeepAspectRatio);
  return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!image_.isNull()) {
    painter.drawImage(PictureRect(image_.size(), size(), keepAspect_), image_);
    return;
  }
  if (hint_.isEmpty()) return;
  painter.setPen(QColor(220, 220, 220));
  const int margin = width() / 12;
  painter.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap, hint_);
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

}  // namespace plix
