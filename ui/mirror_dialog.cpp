#include "ui/mirror_dialog.hpp"

#include <array>
#include <cstdio>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "effects/catalogue.hpp"
#include "media/library_messages.hpp"
#include "ui/about_dialog.hpp"
#include "ui/control_bar.hpp"
#include "ui/desktop_still_picture_ui.hpp"
#include "ui/effect_titles.hpp"
#include "ui/effects_view.hpp"
#include "ui/file_chooser.hpp"
#include "ui/help_box.hpp"
#include "ui/keeper.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/photo_booth.hpp"
#include "ui/picture_view.hpp"
#include "ui/settings.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {

namespace {

// The window's layout in dialog units.
constexpr int kDialogWidth = 538, kDialogHeight = 342;
constexpr int kViewX = 7, kViewY = 7, kViewWidth = 455, kViewHeight = 328;
constexpr int kButtonX = 471, kButtonWidth = 50, kButtonHeight = 17;
// The buttons' tops, by effect index; the spacing is uneven on purpose.
constexpr int kButtonY[] = {14, 46, 82, 116, 151, 182, 214, 246, 278, 310};
static_assert(std::size(kButtonY) == kButtonEffectCount, "a place for every effect's button");

// "IDC_" and the effect's name in capitals, as the button ids are spelt.
QString ButtonObjectName(const Effect& effect) {
  return QStringLiteral("IDC_") + QString::fromUtf8(effect.name).toUpper();
}

QString Shown(const std::string& name) { return QFile::decodeName(name.c_str()); }

// "640 × 480, 30 fps", set in under its camera's entry.
QString FormatEntry(const CameraFormat& format) {
  QString text = QStringLiteral("    %1 × %2").arg(format.width).arg(format.height);
  if (format.fps > 0) text += QStringLiteral(", %1 fps").arg(QString::number(format.fps, 'g', 4));
  return text;
}

// What the picture area says while the source gives no picture; empty while it plays.
QString HintFor(const LiveSource& source) {
  const QString choose = CMirthcamDlg::tr("\n\nRight-click and choose a camera, a video or a picture under Source.");
  const QString name = Shown(source.name());
  const QString error = Shown(source.error());
  switch (source.state()) {
    case LiveSource::State::kNone:
      return CMirthcamDlg::tr("No source.") + choose;
    case LiveSource::State::kFailed:
      if (source.error() == LiveSource::kNoCameraFound) return CMirthcamDlg::tr("No camera found.") + choose;
      if (source.name().empty()) return CMirthcamDlg::tr("No camera could be opened: %1").arg(error) + choose;
      return CMirthcamDlg::tr("Cannot open %1: %2").arg(name, error) + choose;
    case LiveSource::State::kWaiting:
      return CMirthcamDlg::tr("Waiting for a picture from %1…").arg(name);
    case LiveSource::State::kLost:
      return CMirthcamDlg::tr("The camera %1 stopped delivering; trying again every second…").arg(name) + choose;
    case LiveSource::State::kPlaying:
      break;
  }
  return QString();
}

// What the source chooser offers: the videos the media back-ends play and the pictures shown as still streams.
QStringList SourceFilters() {
  return {CMirthcamDlg::tr("Videos and pictures (%1)")
              .arg(QStringLiteral("*.mp4 *.m4v *.mkv *.webm *.avi *.mov *.mpg *.mpeg *.ogv *.wmv *.flv "
                                  "*.bmp *.dib *.jpg *.jpeg *.jpe *.png *.tif *.tiff *.webp *.pbm *.pgm *.ppm *.pnm")),
          CMirthcamDlg::tr("All files (*)")};
}

}  // namespace

CMirthcamDlg::CMirthcamDlg(std::unique_ptr<LiveSource> source, std::unique_ptr<Cascade> cascade,
                           StillPictureUi* stillUi)
    : cascade_(std::move(cascade)),
      source_(source ? std::move(source) : std::make_unique<LiveSource>()),
      desktopUi_(stillUi ? nullptr : std::make_unique<DesktopStillPictureUi>(this)),
      stillUi_(stillUi ? stillUi : desktopUi_.get()),
      view_(new PictureView(this)),
      notes_(new OnScreenNotes(view_)),
      keeper_(new Keeper(this, view_, notes_, *source_,
                         [this](const std::string& text) { stillUi_->ShowMessage(text); })),
      virtualCamera_(new VirtualCameraSwitch(this, *keeper_, [this](const QString& text) { keeper_->Note(text); })),
      fullScreen_(new QWidget(this, Qt::Window)),
      menu_(new QMenu(this)),
      loop_(source_.get(), *virtualCamera_, cascade_.get()),
      timer_(new QTimer(this)),
      stillWork_(new QFutureWatcher<MarkedStill>(this)) {
  const DialogUnits units = SetUpFixedDialog(*this, QStringLiteral("plix mirror"), kDialogWidth, kDialogHeight);

  view_->setObjectName(QStringLiteral("IDC_VIEW"));
  viewRect_ = units.Rect(kViewX, kViewY, kViewWidth, kViewHeight);
  view_->setGeometry(viewRect_);
  connect(view_, &PictureView::doubleClicked, this, [this] { SetFullScreen(!fullScreen()); });
  // Reached with Tab after the buttons: the focus in the picture shows its controls.
  view_->setFocusPolicy(Qt::TabFocus);
  view_->setAccessibleName(tr("Picture"));

  // Created in catalogue order, which is also the tab order.
  for (int i = 0; i < kButtonEffectCount; ++i) {
    const Effect& effect = kEffects[i];
    auto* button = new QPushButton(QString::fromUtf8(effect.label), this);
    button->setObjectName(ButtonObjectName(effect));
    DescribeEffect(*button, effect.index);
    button->setGeometry(units.Rect(kButtonX, kButtonY[effect.index], kButtonWidth, kButtonHeight));
    // Enter belongs to the OK command, never to a button; Space still clicks.
    button->setAutoDefault(false);
    // The current effect's button stays pressed. The buttons are in no button
    // group: there Tab would reach only the checked one, as among radio buttons.
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, index = effect.index] { OnBnClickedEffect(index); });
    buttons_[effect.index] = button;
  }
  buttons_[0]->setFocus();
  setTabOrder(buttons_[kButtonEffectCount - 1], view_);

  // Full screen: the picture area alone, moved into a window of its own.
  fullScreen_->setWindowTitle(windowTitle());
  fullScreen_->setWindowIcon(windowIcon());
  (new QVBoxLayout(fullScreen_))->setContentsMargins(0, 0, 0, 0);
  fullScreen_->installEventFilter(this);
  fullScreen_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fullScreen_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->exec(fullScreen_->mapToGlobal(at)); });
  BuildMenu();
  BuildControlBar();
  // Before the first tick, so that the first picture already has the remembered effect.
  ReadSettings();

  connect(stillWork_, &QFutureWatcher<MarkedStill>::finished, this, &CMirthcamDlg::StillPictureMarked);
  ShowSourceState();
  timer_->setObjectName(QStringLiteral("ID_FRAME_TIMER"));
  connect(timer_, &QTimer::timeout, this, &CMirthcamDlg::OnTimer);
  timer_->start(kFramePeriodMs);
}

void CMirthcamDlg::BuildMenu() {
  QAction* still = menu_->addAction(tr("Find faces in a &picture..."), this, &CMirthcamDlg::OnBnClickedOk);
  // The keypad's Enter first, so that the menu names the key as the keyboard does.
  still->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
  menu_->addSeparator();
  menu_->addAction(keeper_->saveAction());
  menu_->addAction(keeper_->recordAction());
  menu_->addAction(keeper_->soundAction());
  menu_->addAction(virtualCamera_->action());
  menu_->addAction(keeper_->openFolderAction());
  booth_ = new PhotoBooth(this, view_, loop_, *keeper_);
  // A tile chosen in the effects view is chosen as its button would be; the plain picture changes nothing.
  connect(&booth_->effectsView(), &EffectsView::chosen, this, [this](int effect) {
    if (effect >= 0) SetEffect(effect);
  });
  connect(&booth_->effectsView(), &EffectsView::closed, this, [this] {
    if (QWidget* button = GetDlgItem(EffectButtonId(m_nEffect))) button->setFocus();
  });
  // A photo never outlives the window.
  connect(this, &QDialog::finished, booth_, &PhotoBooth::CancelCountdown);
  menu_->addSeparator();
  menu_->addActions(booth_->actions());
  menu_->addSeparator();
  sourceMenu_ = menu_->addMenu(tr("Source"));
  connect(sourceMenu_, &QMenu::aboutToShow, this, &CMirthcamDlg::FillSourceMenu);
  mirrorAction_ = menu_->addAction(tr("Mirror image"));
  mirrorAction_->setCheckable(true);
  connect(mirrorAction_, &QAction::toggled, this, [this](bool on) { loop_.SetMirrored(on); });
  followAction_ = menu_->addAction(tr("Follow the face"));
  followAction_->setCheckable(true);
  connect(followAction_, &QAction::toggled, this, [this](bool on) { loop_.SetFollowFace(on); });
  fullScreenAction_ = menu_->addAction(tr("&Full screen"));
  fullScreenAction_->setCheckable(true);
  fullScreenAction_->setShortcut(Qt::Key_F11);
  connect(fullScreenAction_, &QAction::triggered, this, &CMirthcamDlg::SetFullScreen);
  menu_->addSeparator();
  QAction* help = menu_->addAction(tr("&Keys and buttons"), this, &CMirthcamDlg::ShowHelp);
  help->setShortcut(QKeySequence::HelpContents);
  menu_->addAction(QStringLiteral("&About plix mirror..."), this, &CMirthcamDlg::ShowAboutBox);
  // The menu itself from the keyboard, as desktops open a context menu.
  menuAction_ = new QAction(tr("Menu"), this);
  menuAction_->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
  connect(menuAction_, &QAction::triggered, this, &CMirthcamDlg::OpenMenu);
  // Every entry's shortcut works without the menu, in the window and in full screen alike.
  for (QWidget* window : {static_cast<QWidget*>(this), fullScreen_}) {
    window->addActions(menu_->actions());
    window->addAction(menuAction_);
  }
}

void CMirthcamDlg::BuildControlBar() {
  bar_ = new ControlBar(view_);
  using Glyph = ControlBar::Glyph;
  bar_->AddButton(Glyph::kPhoto, keeper_->saveAction());
  const QList<QAction*> booth = booth_->actions();
  bar_->AddButton(Glyph::kCountdown, booth[0]);
  bar_->AddButton(Glyph::kRecord, keeper_->recordAction(), [this] { return keeper_->recording(); });
  bar_->AddButton(Glyph::kEffects, booth[2]);
  bar_->AddButton(Glyph::kGallery, booth[3]);
  bar_->AddButton(Glyph::kVirtualCamera, virtualCamera_->action());
  menuButton_ = bar_->AddButton(Glyph::kMenu, menuAction_);
  // The effects view comes up over the picture; the bar stays over it.
  connect(booth[2], &QAction::triggered, bar_, &ControlBar::UpdateShown);
  // Shown beside the recording's red dot for as long as the picture goes out as a camera.
  connect(virtualCamera_->action(), &QAction::toggled, this,
          [this] { notes_->SetVirtualCamera(virtualCamera_->on()); });
}

void CMirthcamDlg::OpenMenu() {
  // Above the bar's menu button while the bar is shown, else at the focused control, as a right click there.
  QWidget* at = QApplication::focusWidget();
  if (menuButton_->isVisible()) at = menuButton_;
  if (at == nullptr || !at->isVisible()) at = view_;
  const QPoint corner = at == menuButton_ ? QPoint(0, -menu_->sizeHint().height()) : at->rect().center();
  bar_->SetHeld(true);
  menu_->exec(at->mapToGlobal(corner));
  bar_->SetHeld(false);
}

void CMirthcamDlg::ShowHelp() {
  QList<QAction*> actions = menu_->actions();
  actions << menuAction_;
  plix::ShowHelp(this, actions);
}

// The keeper, a child, outlives the members: a recording fed by the source's sound ends while the source is there.
CMirthcamDlg::~CMirthcamDlg() { keeper_->FinishOnClose(); }

QWidget* CMirthcamDlg::GetDlgItem(int id) const {
  if (id == IDC_VIEW) return view_;
  if (id < IDC_CONVEX || id >= kEffectButtonsEnd) return nullptr;
  return buttons_[id - IDC_CONVEX];
}

void CMirthcamDlg::OnTimer() {
  if (loop_.Tick()) return;
  ShowSourceState();
}

void CMirthcamDlg::SetEffect(int index) {
  m_nEffect = index;
  loop_.SetEffect(index);
  // An effect without a button leaves none pressed.
  for (int i = 0; i < kButtonEffectCount; ++i) {
    const bool current = i == m_nEffect;
    buttons_[i]->setChecked(current);
    // Some styles draw a checked button only a shade darker: bold makes it plain.
    QFont font = buttons_[i]->font();
    font.setBold(current);
    buttons_[i]->setFont(font);
  }
}

void CMirthcamDlg::OnBnClickedEffect(int index) { SetEffect(index); }

void CMirthcamDlg::OnBnClickedOk() {
  // One picture at a time: a second Enter would open a second window.
  if (findingFaces()) return;
  std::string path;
  if (!stillUi_->ChoosePicture(&path)) return;
  stillName_ = QFileInfo(QFile::decodeName(path.c_str())).fileName();
  stillPending_ = true;
  setCursor(Qt::BusyCursor);
  fullScreen_->setCursor(Qt::BusyCursor);
  ShowSourceState();
  stillWork_->setFuture(
      QtConcurrent::run([path, paths = cascadePaths_] { return MarkStillPicture(path, paths); }));
}

void CMirthcamDlg::StillPictureMarked() {
  stillPending_ = false;
  unsetCursor();
  fullScreen_->unsetCursor();
  ShowSourceState();
  ShowMarkedStill(*stillUi_, stillWork_->result());
}

void CMirthcamDlg::ShowAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void CMirthcamDlg::SwitchSource(const std::string& name, const CameraFormat& format) {
  keeper_->SourceChanged();
  loop_.SourceChanged();
  if (!source_->Open(name, format)) std::fprintf(OwnMessages(), "plix-mirror: %s\n", source_->NotOpened().c_str());
  ShowSourceState();
}

void CMirthcamDlg::CloseSource() {
  keeper_->SourceChanged();
  loop_.SourceChanged();
  source_->Close();
  ShowSourceState();
}

void CMirthcamDlg::ShowSourceState() {
  const QString hint = HintFor(*source_);
  // While the source plays, a tick without a frame keeps the last picture.
  if (!hint.isEmpty()) view_->ShowHint(hint);
  QString status;
  if (findingFaces()) {
    status = tr("Finding faces in %1…").arg(stillName_);
  } else if (source_->ended()) {
    status = tr("The video has ended (Source ▸ Play again)");
  }
  notes_->SetStatus(status);
}

void CMirthcamDlg::FillSourceMenu() {
  // Cameras come and go: the list is made afresh each time the menu opens.
  delete sourceGroup_;
  sourceGroup_ = new QActionGroup(this);
  const std::string current = source_->name();
  bool camera = false;
  // The sources are checkable, the current one checked; the commands are not.
  enum Kind { kCommand, kSource, kCurrent };
  auto entry = [this](const QString& text, Kind kind, auto onTrigger) {
    QAction* action = sourceGroup_->addAction(text);
    action->setCheckable(kind != kCommand);
    action->setChecked(kind == kCurrent);
    connect(action, &QAction::triggered, this, onTrigger);
    sourceMenu_->addAction(action);
  };
  const CameraFormat& delivered = source_->format();
  const std::string ownOutput = virtualCamera_->outputDevice();
  for (const Camera& found : source_->Cameras()) {
    if (found.path == ownOutput) continue;  // the mirror's own picture, going out
    const bool playing = found.path == current;
    entry(Shown(found.path + ": " + found.card).replace('&', "&&"), playing ? kCurrent : kSource,
          [this, path = found.path] { SwitchSource(path); });
    camera = camera || playing;
    // Its sizes and rates are a choice of their own, beside the choice of the camera.
    auto* formats = new QActionGroup(sourceGroup_);
    for (const CameraFormat& format : found.formats) {
      QAction* action = formats->addAction(FormatEntry(format));
      action->setCheckable(true);
      // A rate the device does not list (0) is not held against it.
      action->setChecked(playing && format.width == delivered.width && format.height == delivered.height &&
                         (format.fps == 0 || format.fps == delivered.fps));
      connect(action, &QAction::triggered, this, [this, found, format] {
        RememberCameraFormat(found, format);
        SwitchSource(found.path, format);
      });
      sourceMenu_->addAction(action);
    }
  }
  if (!current.empty() && !camera) {
    // The file playing, by its name; chosen again, it starts again.
    entry(QFileInfo(Shown(current)).fileName().replace('&', "&&"), kCurrent, [this, current] { SwitchSource(current); });
    if (!source_->still() && source_->state() != LiveSource::State::kFailed) {
      entry(tr("Play again"), kCommand, [this, current] { SwitchSource(current); });
    }
  }
  entry(tr("Open video or picture..."), kCommand, [this] { ChooseSourceFile(); });
  entry(tr("No source"), current.empty() ? kCurrent : kSource, [this] { CloseSource(); });
}

void CMirthcamDlg::ChooseSourceFile() {
  std::string path;
  if (ChooseFile(this, QStringLiteral("source"), tr("Open video or picture"), SourceFilters(), &path)) {
    SwitchSource(path);
  }
}

void CMirthcamDlg::SetMirrored(bool on) { mirrorAction_->setChecked(on); }

void CMirthcamDlg::SetFollowFace(bool on) { followAction_->setChecked(on); }

bool CMirthcamDlg::fullScreen() const { return view_->parentWidget() == fullScreen_; }

void CMirthcamDlg::SetFullScreen(bool on) {
  fullScreenAction_->setChecked(on);
  if (on == fullScreen()) return;
  if (on) {
    fullScreen_->layout()->addWidget(view_);
    view_->SetKeepAspect(true);
    fullScreen_->setGeometry(screen()->geometry());
    fullScreen_->showFullScreen();
    fullScreen_->raise();
    fullScreen_->activateWindow();
    return;
  }
  fullScreen_->layout()->removeWidget(view_);
  view_->setParent(this);
  view_->setGeometry(viewRect_);
  view_->SetKeepAspect(false);
  view_->show();
  fullScreen_->hide();
  if (isVisible()) activateWindow();
}

void CMirthcamDlg::keyPressEvent(QKeyEvent* event) {
  // Escape closes what lies over the picture and leaves full screen first; only then does it end the program.
  if (event->key() == Qt::Key_Escape && CloseWhatIsOver()) return;
  QDialog::keyPressEvent(event);
}

bool CMirthcamDlg::CloseWhatIsOver() {
  if (booth_->effectsView().isVisible()) {
    booth_->effectsView().Close();
    return true;
  }
  if (!fullScreen()) return false;
  SetFullScreen(false);
  return true;
}

bool CMirthcamDlg::eventFilter(QObject* watched, QEvent* event) {
  // Closed by the window manager, the full-screen window gives the picture area back.
  if (watched == fullScreen_ && event->type() == QEvent::Close) {
    SetFullScreen(false);
    return true;
  }
  // Escape returns from full screen (as F11 does, through its entry); it never ends the program there.
  if (watched == fullScreen_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    CloseWhatIsOver();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMirthcamDlg::contextMenuEvent(QContextMenuEvent* event) { menu_->exec(event->globalPos()); }

void CMirthcamDlg::done(int result) {
  keeper_->FinishOnClose();
  virtualCamera_->action()->setChecked(false);
  // Neither the full-screen picture nor the still-picture window outlives the mirror.
  SetFullScreen(false);
  stillUi_->CloseWindow();
  WriteSettings();
  QDialog::done(result);
}

void CMirthcamDlg::ReadSettings() {
  const Remembered remembered = Recall();
  SetEffect(remembered.effect);
  SetMirrored(remembered.mirror);
  SetFollowFace(remembered.followFace);
  keeper_->SetSaveDir(remembered.saveDir);
  keeper_->soundAction()->setChecked(remembered.sound);
}

void CMirthcamDlg::WriteSettings() const {
  // A file named relative to where the mirror was started is found again from anywhere.
  std::string source = source_->name();
  const QFileInfo file(QFile::decodeName(source.c_str()));
  if (file.isFile()) source = QFile::encodeName(file.absoluteFilePath()).toStdString();
  Remember({source, m_nEffect, mirrored(), followsFace(), keeper_->saveDir(), keeper_->soundAction()->isChecked()});
}

}  // namespace plix
