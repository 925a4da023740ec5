// What makes the mirror a photo booth: a photo after a countdown with a flash,
// the picture copied to the clipboard, and every effect at a glance.
#pragma once

#include <cstdint>

#include <QList>
#include <QObject>
#include <QPointer>

#include "base/clock.hpp"

class QAction;
class QTimer;
class QWidget;

namespace plix {

class BoothOverlay;
class EffectsView;
class GalleryWindow;
class FrameLoop;
class Keeper;

class PhotoBooth : public QObject {
  Q_OBJECT

 public:
  // Seconds counted down before the photo.
  static constexpr int kCountdownSeconds = 3;

  // window owns the booth and the gallery; the count, the flash and the effects
  // view lie over view; loop feeds the effects view; keeper saves the photos.
  PhotoBooth(QWidget* window, QWidget* view, FrameLoop& loop, Keeper& keeper);

  // "Take photo in 3 seconds\tCtrl+T", "Copy picture\tCtrl+C", "Effects\tCtrl+E"
  // and "Gallery\tCtrl+G", for the menu.
  QList<QAction*> actions() const;

  // Counts 3, 2, 1 over the picture, then saves it as Ctrl+S does and flashes.
  void StartCountdown();
  // Stops a running countdown; no photo is taken.
  void CancelCountdown();
  bool counting() const;
  // The number shown over the picture: 3, 2 or 1 while counting, else 0.
  int count() const;
  // True while the flash is on the screen.
  bool flashing() const;

  // Puts the picture, as Ctrl+S would save it, on the clipboard.
  void CopyPicture();

  // Shows every effect on the current frame, the loop's effect selected; the view tells what is chosen.
  void OpenEffectsView();
  EffectsView& effectsView() const { return *effectsView_; }

  // The window of the pictures and recordings in the save folders, made when first asked for.
  GalleryWindow& gallery();
  void OpenGallery();

  // The clock the countdown runs on; the steady clock unless a test sets another.
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 protected:
  // Escape anywhere in the program stops a running countdown and goes no further.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();

  QWidget* window_;
  FrameLoop& loop_;
  Keeper& keeper_;
  EffectsView* effectsView_;
  QPointer<BoothOverlay> overlay_;  // gone with the view when the window is destroyed
  QAction* countdown_;
  QAction* copy_;
  QAction* effects_;
  QAction* gallery_;
  GalleryWindow* galleryWindow_ = nullptr;
  QTimer* poll_;
  Clock clock_;
  int64_t countdownStart_ = 0;
};

}  // namespace plix
