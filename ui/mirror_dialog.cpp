#include "ui/mirror_dialog.hpp"

#include <array>

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <opencv2/highgui.hpp>

#include "effects/catalogue.hpp"
#include "ui/about_dialog.hpp"
#include "ui/desktop_still_picture_ui.hpp"
#include "ui/keeper.hpp"
#include "ui/picture_view.hpp"

namespace plix {

namespace {

// The window's layout in dialog units.
constexpr int kDialogWidth = 538, kDialogHeight = 342;
constexpr int kViewX = 7, kViewY = 7, kViewWidth = 455, kViewHeight = 328;
constexpr int kButtonX = 471, kButtonWidth = 50, kButtonHeight = 17;
// The buttons' tops, by effect index; the spacing is uneven on purpose.
constexpr std::array<int, kEffectCount> kButtonY = {14, 46, 82, 116, 151, 182, 214, 246, 278, 310};

// "IDC_" and the effect's name in capitals, as the button ids are spelt.
QString ButtonObjectName(const Effect& effect) {
  return QStringLiteral("IDC_") + QString::fromUtf8(effect.name).toUpper();
}

}  // namespace

CMirthcamDlg::CMirthcamDlg(std::unique_ptr<FrameSource> source,
                           std::unique_ptr<Cascade> cascade, StillPictureUi* stillUi)
    : cascade_(std::move(cascade)),
      source_(std::move(source)),
      desktopUi_(stillUi ? nullptr : std::make_unique<DesktopStillPictureUi>(this)),
      stillUi_(stillUi ? stillUi : desktopUi_.get()),
      view_(new PictureView(this)),
      keeper_(new Keeper(this, view_, *stillUi_)),
      buttons_(new QButtonGroup(this)),
      menu_(new QMenu(this)),
      loop_(source_.get(), *keeper_, cascade_.get()),
      timer_(new QTimer(this)) {
  const DialogUnits units = SetUpFixedDialog(*this, QStringLiteral("plix mirror"), kDialogWidth, kDialogHeight);

  view_->setObjectName(QStringLiteral("IDC_VIEW"));
  view_->setGeometry(units.Rect(kViewX, kViewY, kViewWidth, kViewHeight));

  // Created in catalogue order, which is also the tab order.
  for (const Effect& effect : kEffects) {
    auto* button = new QPushButton(QString::fromUtf8(effect.label), this);
    button->setObjectName(ButtonObjectName(effect));
    button->setGeometry(units.Rect(kButtonX, kButtonY[effect.index], kButtonWidth, kButtonHeight));
    // Enter belongs to the OK command, never to a button; Space still clicks.
    button->setAutoDefault(false);
    buttons_->addButton(button, effect.buttonId);
  }
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) { loop_.SetEffect(id - IDC_CONVEX); });
  buttons_->button(IDC_CONVEX)->setFocus();

  menu_->addAction(QStringLiteral("Find faces in a &picture...\tEnter"), this, &CMirthcamDlg::OnBnClickedOk);
  menu_->addSeparator();
  menu_->addAction(keeper_->saveAction());
  menu_->addAction(keeper_->recordAction());
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("&About plix mirror..."), this, &CMirthcamDlg::ShowAboutBox);

  timer_->setObjectName(QStringLiteral("ID_FRAME_TIMER"));
  connect(timer_, &QTimer::timeout, this, &CMirthcamDlg::OnTimer);
  timer_->start(kFramePeriodMs);
}

QWidget* CMirthcamDlg::GetDlgItem(int id) const {
  if (id == IDC_VIEW) return view_;
  return buttons_->button(id);
}

void CMirthcamDlg::OnTimer() { loop_.Tick(); }

void CMirthcamDlg::OnBnClickedOk() { RunStillPictureCommand(*stillUi_); }

void CMirthcamDlg::ShowAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void CMirthcamDlg::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the dialog only when no button takes it; it never closes the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnBnClickedOk();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CMirthcamDlg::contextMenuEvent(QContextMenuEvent* event) { menu_->exec(event->globalPos()); }

void CMirthcamDlg::done(int result) {
  keeper_->FinishOnClose();
  // The still-picture windows must not outlive the mirror.
  cv::destroyAllWindows();
  QDialog::done(result);
}

}  // namespace plix
