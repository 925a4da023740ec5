#include "ui/desktop_still_picture_ui.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <opencv2/highgui.hpp>

namespace plix {

namespace {

// True when the library has an image window of this name open.
bool HasImageWindow(const std::string& name) {
  try {
    return cv::getWindowProperty(name, cv::WND_PROP_AUTOSIZE) >= 0;
  } catch (const cv::Exception&) {
    return false;  // no image window has been made yet, or all were closed
  }
}

}  // namespace

bool DesktopStillPictureUi::ChoosePicture(std::string* path) {
  QFileDialog chooser(parent_);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const char* filter : kPictureFilters) filters << QString::fromUtf8(filter);
  chooser.setNameFilters(filters);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  // The loader gets the name as the file system spells it, with no lossy conversion.
  *path = QFile::encodeName(chooser.selectedFiles().first()).toStdString();
  return true;
}

void DesktopStillPictureUi::ShowPicture(const std::string& windowName, const cv::Mat& picture) {
  // The library finds a window again by its UTF-8 name, but asked to create one whose
  // name is not Latin-1 it makes another every time: create the window only once.
  // Without the toolbar the window is the picture's size and offers no saving.
  if (!HasImageWindow(windowName)) cv::namedWindow(windowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
  // An existing window takes the new picture's size.
  cv::imshow(windowName, picture);
}

void DesktopStillPictureUi::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Ok, parent_);
  box.exec();
}

}  // namespace plix
