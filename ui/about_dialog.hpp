// The About box and the application icon it shows.
#pragma once

#include <QDialog>
#include <QIcon>

namespace plix {

// The application's 32 x 32 icon, shown in the title bars and in the About box.
QIcon AppIcon();

// "About plix mirror": the icon, the name and version, and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace plix
