// The About box and the application icon it shows.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include "ui/dialog_units.hpp"

namespace plix {

// The application's 32 x 32 icon, shown in the title bars and in the About box.
QIcon AppIcon();

// Gives a dialog its caption, the icon and a fixed size in dialog units, with a
// close box but no minimise or maximise box; returns the units of its font for
// laying out the controls.
DialogUnits SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height);

// "About plix mirror": the icon, the name and version, and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace plix
