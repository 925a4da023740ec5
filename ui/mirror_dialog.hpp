// The mirror's main window: the live picture on the left, the ten effect buttons on the right.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "detect/cascade.hpp"
#include "detect/still_picture.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "live/live_source.hpp"

class QAction;
class QActionGroup;
class QPushButton;
class QMenu;
class QTimer;

namespace plix {

class DesktopStillPictureUi;
class Keeper;
class PictureView;
class VirtualCameraSwitch;

// Control id of the picture area; the effect buttons carry the catalogue's IDC_ ids.
constexpr int IDC_VIEW = 1000;

// Period of the frame timer in milliseconds.
constexpr int kFramePeriodMs = 30;

class CMirthcamDlg : public QDialog {
  Q_OBJECT

 public:
  // source and cascade may be null (no source chosen, no cascade); the dialog owns both.
  // stillUi serves the still-picture command; null means the desktop's own
  // chooser, image window and message box.
  CMirthcamDlg(std::unique_ptr<LiveSource> source, std::unique_ptr<Cascade> cascade,
               StillPictureUi* stillUi = nullptr);
  ~CMirthcamDlg() override;

  // The control with the given id (IDC_VIEW, IDC_CONVEX … IDC_MOSAIC), or null.
  QWidget* GetDlgItem(int id) const;

  // The index of the effect the next tick applies.
  int effect() const { return loop_.effect(); }

  // One frame tick; the frame timer calls it.
  void OnTimer();

  // The OK command: runs the still-picture command.
  void OnBnClickedOk();

  // Opens the About box and returns when it is closed.
  void ShowAboutBox();

  // Closes the current source and opens the named one (as LiveSource::Open takes it).
  void SwitchSource(const std::string& name);
  // Closes the current source; the picture area tells how to choose one.
  void CloseSource();
  const LiveSource& source() const { return *source_; }

  // Flips the picture left to right before the faces are marked.
  void SetMirrored(bool on);

  // The picture alone on the whole screen, or back in the window.
  void SetFullScreen(bool on);
  bool fullScreen() const;

  // Where the still-picture command looks for its cascade.
  void SetCascadePaths(std::vector<std::string> paths) { cascadePaths_ = std::move(paths); }

  // Snapshots and recordings of what the picture area shows.
  Keeper& keeper() const { return *keeper_; }
  // The "Virtual camera" entry and what it publishes.
  VirtualCameraSwitch& virtualCamera() const { return *virtualCamera_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void ShowCurrentEffect();
  void FillSourceMenu();
  void ChooseSourceFile();
  void ShowSourceState();

  std::unique_ptr<Cascade> cascade_;
  std::unique_ptr<LiveSource> source_;
  std::unique_ptr<DesktopStillPictureUi> desktopUi_;
  StillPictureUi* stillUi_;
  std::vector<std::string> cascadePaths_ = CascadePaths();
  PictureView* view_;
  Keeper* keeper_;  // presents the loop's frames on view_
  VirtualCameraSwitch* virtualCamera_;  // publishes the loop's frames, then hands them to keeper_
  QRect viewRect_;  // the picture area's place in the window
  QWidget* fullScreen_;  // the window that holds the picture area in full screen
  std::array<QPushButton*, kEffectCount> buttons_{};  // by effect index
  QMenu* menu_;
  QMenu* sourceMenu_;
  QActionGroup* sourceGroup_ = nullptr;  // the entries of the Source menu as last shown
  QAction* mirrorAction_;
  QAction* fullScreenAction_;
  FrameLoop loop_;
  QTimer* timer_;
  QString sourceFolder_;  // of the last video or picture opened as a source
};

}  // namespace plix
