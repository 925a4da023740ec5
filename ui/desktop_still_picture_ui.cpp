/*
 * Drives the still-picture command's three interactions: picking a file, showing the picture and
 * reporting a problem. The chooser and the message box run modally and return once the user is
 * done, while the image window stays open. That window is made on the first picture and reused for
 * later ones, so until then closing it does nothing.
 */
#include "ui/desktop_still_picture_ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "ui/file_chooser.hpp"
#include "ui/still_picture_window.hpp"

namespace plix {

QStringList PictureFilters() {
  return {
      QStringLiteral("图像文件格式(*.bmp)"),
      QStringLiteral("JPG file format (*.jpg)"),
      QStringLiteral("Windows bitmap (*.bmp *.dib)"),
      QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"),
      QStringLiteral("JPEG 2000 (*.jp2)"),
      QStringLiteral("PNG (*.png)"),
      QStringLiteral("TIFF (*.tif *.tiff)"),
      QStringLiteral("WebP (*.webp)"),
      QStringLiteral("Portable any map (*.pbm *.pgm *.ppm *.pnm)"),
      QStringLiteral("Sun raster (*.sr *.ras)"),
      QStringLiteral("Radiance HDR (*.hdr *.pic)"),
      QStringLiteral("All files (*)"),
  };
}

DesktopStillPictureUi::DesktopStillPictureUi(QWidget* parent) : parent_(parent) {}

// Defined here because the header only declares StillPictureWindow, and unique_ptr needs the
// complete type to delete it.
DesktopStillPictureUi::~DesktopStillPictureUi() = default;

bool DesktopStillPictureUi::ChoosePicture(std::string* path) {
  return ChooseFile(parent_, QStringLiteral("still picture"), QString(), PictureFilters(), path);
}

void DesktopStillPictureUi::ShowPicture(const std::string& windowName, const cv::Mat& picture) {
  if (!window_) window_ = std::make_unique<StillPictureWindow>();
  // A null parent leaves the primary screen and an invalid frame size; a 640 x 480 parent with a
  // 642 x 510 frame gives 2 x 30.
  QScreen* screen = parent_ ? parent_->screen() : QGuiApplication::primaryScreen();
  // Until the image window has a frame of its own, the parent's tells how much one takes.
  const QSize frame = parent_ ? parent_->frameGeometry().size() - parent_->size() : QSize();
  window_->ShowPicture(QString::fromStdString(windowName), picture, screen->availableGeometry(), frame);
}

void DesktopStillPictureUi::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Ok, parent_);
  box.exec();
}

void DesktopStillPictureUi::CloseWindow() {
  if (window_) window_->close();
}

}  // namespace plix
