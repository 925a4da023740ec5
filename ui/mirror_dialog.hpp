// The mirror's main window: the live picture on the left, the ten effect buttons on the right.
#pragma once

#include <memory>

#include <QDialog>

#include "detect/cascade.hpp"
#include "detect/still_picture.hpp"
#include "live/frame_loop.hpp"

class QButtonGroup;
class QMenu;
class QTimer;

namespace plix {

class Keeper;
class PictureView;

// Control id of the picture area; the effect buttons carry the catalogue's IDC_ ids.
constexpr int IDC_VIEW = 1000;

// Period of the frame timer in milliseconds.
constexpr int kFramePeriodMs = 30;

class CMirthcamDlg : public QDialog {
  Q_OBJECT

 public:
  // source and cascade may be null (no camera, no cascade); the dialog owns both.
  // stillUi serves the still-picture command; null means the desktop's own
  // chooser, image window and message box.
  CMirthcamDlg(std::unique_ptr<FrameSource> source, std::unique_ptr<Cascade> cascade,
               StillPictureUi* stillUi = nullptr);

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

  // Snapshots and recordings of what the picture area shows.
  Keeper& keeper() const { return *keeper_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void done(int result) override;

 private:
  std::unique_ptr<Cascade> cascade_;
  std::unique_ptr<FrameSource> source_;
  std::unique_ptr<StillPictureUi> desktopUi_;
  StillPictureUi* stillUi_;
  PictureView* view_;
  Keeper* keeper_;  // presents the loop's frames on view_
  QButtonGroup* buttons_;
  QMenu* menu_;
  FrameLoop loop_;
  QTimer* timer_;
};

}  // namespace plix
