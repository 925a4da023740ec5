/*
 * Shows a picture in a window of fixed size. ShowPicture subtracts the window frame from the
 * available area, keeps a copy scaled to fit what is left, and moves an already open window back
 * inside; paintEvent just draws that copy.
 */
#include "ui/still_picture_window.hpp"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>

#include "ui/about_dialog.hpp"

namespace plix {

QSize FitInside(QSize picture, QSize area) {
  if (picture.width() <= area.width() && picture.height() <= area.height()) return picture;
  // Scaling 5000x1 into a width of 1000 would give a height of 0, which is raised to 1.
  return picture.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

StillPictureWindow::StillPictureWindow() : QWidget(nullptr, Qt::Window) {
  setWindowIcon(AppIcon());
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void StillPictureWindow::ShowPicture(const QString& title, const cv::Mat& picture, const QRect& available,
                                     QSize frame) {
  // Only points into the caller's pixels, so image_ must take a copy even when nothing is scaled.
  const QImage whole(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step),
                     QImage::Format_BGR888);
  // Stays zero until the window has a frame; until then the caller's estimate counts.
  const QSize ownFrame = frameGeometry().size() - size();
  if (isVisible() && !ownFrame.isNull()) frame = ownFrame;
  const QSize shown = FitInside(whole.size(), available.size() - frame);
  // The scaled copy is made once per picture, not at every repaint.
  image_ = shown == whole.size() ? whole.copy() : whole.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  setWindowTitle(title);
  setFixedSize(image_.size());
  if (isVisible()) {
    // A larger picture must not push the close box off the screen.
    const QRect outer(frameGeometry().topLeft(), image_.size() + frame);
    // QRect's right() is left + width - 1, hence the + 1. In an area 1920 wide from 0, a window
    // 800 wide at 1500 moves to 1120.
    const QPoint inside(std::max(available.left(), std::min(outer.x(), available.right() + 1 - outer.width())),
                        std::max(available.top(), std::min(outer.y(), available.bottom() + 1 - outer.height())));
    if (inside != outer.topLeft()) move(inside);
  }
  update();
  show();
  raise();
  activateWindow();
}

void StillPictureWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

void StillPictureWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close) ||
      (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
    close();
  }
  event->accept();
}

}  // namespace plix
