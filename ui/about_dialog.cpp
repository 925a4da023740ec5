#include "ui/about_dialog.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "base/version.hpp"
#include "ui/settings.hpp"


// The resources live in a static library: naming them here keeps the linker from dropping them.
static void InitResources() { Q_INIT_RESOURCE(plix); }

namespace plix {

QIcon AppIcon() {
  // The resources must be registered before the path below is looked up, or the icon would be
  // empty.
  InitResources();
  return QIcon(QStringLiteral(":/plix_icon.png"));
}

DialogUnits SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height) {
  dialog.setWindowTitle(caption);
  // CustomizeWindowHint drops the default title bar hints, leaving no minimize or maximize button.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setWindowIcon(AppIcon());
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.Size(width, height));
  return units;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogUnits units = SetUpFixedDialog(*this, QStringLiteral("About plix mirror"), 235, 55);

  auto* picture = new QLabel(this);
  picture->setPixmap(windowIcon().pixmap(32, 32));
  const QRect iconCell = units.Rect(11, 17, 20, 20);
  // An icon control takes the icon's own size at the cell's top left corner.
  picture->setGeometry(QRect(iconCell.topLeft(), QSize(32, 32)));

  auto* text = new QLabel(QStringLiteral("plix mirror Version ") + QString::fromUtf8(kVersion), this);
  text->setTextFormat(Qt::PlainText);
  text->setGeometry(units.Rect(40, 10, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  ok->setGeometry(units.Rect(178, 7, 50, 16));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* reset = new QPushButton(tr("&Reset settings"), this);
  reset->setAutoDefault(false);
  reset->setGeometry(units.Rect(178, 29, 50, 16));
  connect(reset, &QPushButton::clicked, this, [this, reset] {
    // Asked first: the sources, sizes and folders of earlier runs are gone for good.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Reset settings"),
        tr("Forget the remembered source, effect, mirror image, save folder, sound and camera sizes? "
           "This run leaves nothing behind either."),
        QMessageBox::Reset | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Reset) return;
    ForgetRemembered(true);
    reset->setText(tr("Settings reset"));
    reset->setEnabled(false);
  });
  ok->setFocus();
}

}  // namespace plix
