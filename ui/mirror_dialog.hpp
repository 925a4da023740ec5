// The mirror's main window: the live picture on the left, the ten effect buttons on the right.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "detect/cascade.hpp"
#include "detect/still_picture.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "live/live_source.hpp"
#include "ui/control_ids.hpp"

class QAbstractButton;
class QAction;
class QActionGroup;
class QPushButton;
class QMenu;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace plix {

class ControlBar;
class DesktopStillPictureUi;
class Keeper;
class OnScreenNotes;
class PhotoBooth;
class PictureView;
class VirtualCameraSwitch;

// Period of the frame timer in milliseconds.
constexpr int kFramePeriodMs = 30;

class CMirthcamDlg : public QDialog {
  Q_OBJECT

 public:
  // source and cascade may be null (no source chosen, no cascade); the dialog owns both.
  // It comes up as the last run left it (ReadSettings).
  // stillUi serves the still-picture command; null means the desktop's own
  // chooser, image window and message box.
  CMirthcamDlg(std::unique_ptr<LiveSource> source, std::unique_ptr<Cascade> cascade,
               StillPictureUi* stillUi = nullptr);
  ~CMirthcamDlg() override;

  // The control with the given id (IDC_VIEW, IDC_CONVEX … IDC_MOSAIC), or null.
  QWidget* GetDlgItem(int id) const;

  // Makes the effect of index current: the next tick applies it and its button,
  // where it has one, stays pressed.
  void SetEffect(int index);
  // The index of the effect the next tick applies.
  int effect() const { return m_nEffect; }
  // An effect button's command: its effect becomes current.
  void OnBnClickedEffect(int index);

  // One frame tick; the frame timer calls it.
  void OnTimer();

  // The OK command: runs the still-picture command. The faces are found on
  // another thread while the live view goes on; the picture is shown once
  // they are. While one runs, the command does nothing.
  void OnBnClickedOk();
  // True while the still-picture command looks for faces.
  bool findingFaces() const { return stillPending_; }

  // Opens the About box and returns when it is closed.
  void ShowAboutBox();
  // Opens the short help of the keys and buttons and returns when it is closed.
  void ShowHelp();
  // Opens the context menu from the keyboard (Shift+F10, the Menu key) and returns when it is closed.
  void OpenMenu();

  // Closes the current source and opens the named one (as LiveSource::Open
  // takes it, a camera with format); the same video again starts it from the beginning.
  void SwitchSource(const std::string& name, const CameraFormat& format = {});
  // Closes the current source; the picture area tells how to choose one.
  void CloseSource();
  const LiveSource& source() const { return *source_; }

  // Flips the picture left to right before the faces are marked.
  void SetMirrored(bool on);
  bool mirrored() const { return loop_.mirrored(); }

  // Centres the lens effects on the largest face ("Follow the face").
  void SetFollowFace(bool on);
  bool followsFace() const { return loop_.followsFace(); }

  // The frames the picture area has been given so far.
  int64_t framesShown() const { return loop_.presented(); }

  // The picture alone on the whole screen, or back in the window.
  void SetFullScreen(bool on);
  bool fullScreen() const;

  // Where the still-picture command looks for its cascade.
  void SetCascadePaths(std::vector<std::string> paths) { cascadePaths_ = std::move(paths); }

  // Snapshots and recordings of what the picture area shows.
  Keeper& keeper() const { return *keeper_; }
  // The countdown, the clipboard, the effects view and the gallery.
  PhotoBooth& booth() const { return *booth_; }
  // What is drawn over the picture area.
  OnScreenNotes& notes() const { return *notes_; }
  // The "Virtual camera" entry and what it publishes.
  VirtualCameraSwitch& virtualCamera() const { return *virtualCamera_; }
  // The buttons over the lower edge of the picture.
  ControlBar& controlBar() const { return *bar_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  // What the last run left (effect, mirror image, save folder, "Record sound"), taken when the window is built.
  void ReadSettings();
  // Remembers the source, effect, mirror image, save folder and "Record sound" as the window closes.
  void WriteSettings() const;
  // The context menu, the same in the window and in full screen; every entry's
  // shortcut works in both.
  void BuildMenu();
  // The buttons over the picture, each one an entry of the menu.
  void BuildControlBar();
  // What Escape closes before it ends the program (a countdown stops by itself):
  // the effects view, else full screen. False when neither is open.
  bool CloseWhatIsOver();
  void FillSourceMenu();
  void ChooseSourceFile();
  // The hint in place of a missing picture, and the status line over one.
  void ShowSourceState();
  // The still-picture command's faces are found: the busy signs go, the picture or message comes.
  void StillPictureMarked();

  std::unique_ptr<Cascade> cascade_;
  std::unique_ptr<LiveSource> source_;
  std::unique_ptr<DesktopStillPictureUi> desktopUi_;
  StillPictureUi* stillUi_;
  std::vector<std::string> cascadePaths_ = CascadePaths();
  PictureView* view_;
  OnScreenNotes* notes_;
  Keeper* keeper_;  // presents the loop's frames on view_
  PhotoBooth* booth_;
  VirtualCameraSwitch* virtualCamera_;  // publishes the loop's frames, then hands them to keeper_
  QRect viewRect_;  // the picture area's place in the window
  QWidget* fullScreen_;  // the window that holds the picture area in full screen
  std::array<QPushButton*, kButtonEffectCount> buttons_{};  // by effect index
  int m_nEffect = kDefaultEffect;
  QMenu* menu_;
  QAction* menuAction_ = nullptr;  // Shift+F10 and the Menu key
  ControlBar* bar_ = nullptr;
  QAbstractButton* menuButton_ = nullptr;  // the bar's
  QMenu* sourceMenu_ = nullptr;
  QActionGroup* sourceGroup_ = nullptr;  // the entries of the Source menu as last shown
  QAction* mirrorAction_ = nullptr;
  QAction* followAction_ = nullptr;
  QAction* fullScreenAction_ = nullptr;
  FrameLoop loop_;
  QTimer* timer_;
  QFutureWatcher<MarkedStill>* stillWork_;
  bool stillPending_ = false;  // from the choice until the picture or the message goes to the screen
  QString stillName_;  // of the picture whose faces are being found
};

}  // namespace plix
