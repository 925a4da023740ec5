// The picture area: keeps the last finished frame and paints it over its
// rectangle, or a hint saying why there is none.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <opencv2/core.hpp>

#include "live/frame_loop.hpp"

namespace plix {

class PictureView : public QWidget, public ViewSurface {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  // Keeps the frame (no further copy) and schedules a repaint; the hint goes.
  void Present(const cv::Mat& frame) override;
  void Withdraw() override;

  // Drops the picture and shows text, centred, in its place.
  void ShowHint(const QString& text);

  // Stretched over the whole area (the window), or as large as fits with its
  // aspect kept and black bars (full screen).
  void SetKeepAspect(bool keep);

  const QImage& image() const { return image_; }
  const QString& hint() const { return hint_; }

  // Where the picture is painted inside an area of the given size.
  static QRect PictureRect(QSize picture, QSize area, bool keepAspect);

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  cv::Mat frame_;  // owns the pixels image_ points into
  QImage image_;
  QString hint_;
  bool keepAspect_ = false;
};

}  // namespace plix
