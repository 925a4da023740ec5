// The buttons drawn over the lower edge of the picture area, as a camera app
// has them: shown while the pointer is over the picture or the keyboard focus
// is in it, part of the window only, never of a picture the mirror makes.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

class QAction;

namespace plix {

class ControlBar : public QWidget {
  Q_OBJECT

 public:
  // What a button shows.
  enum class Glyph { kPhoto, kCountdown, kRecord, kEffects, kGallery, kVirtualCamera, kMenu };

  // Lies along the lower edge of view and follows its size, hidden until the pointer or the focus comes.
  explicit ControlBar(QWidget* view);

  // A button that triggers action, its tooltip the action's text and key. on
  // tells the state it shows (recording, the camera on), asked again whenever
  // the action changes; by default the action's check.
  QAbstractButton* AddButton(Glyph glyph, QAction* action, std::function<bool()> on = nullptr);

  // Keeps the bar shown while a menu opened from it is open.
  void SetHeld(bool held);
  // Shows or hides the bar as the pointer and the focus say.
  void UpdateShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();

  bool hovered_ = false;  // the pointer is over the picture area
  bool held_ = false;
};

// One round button of the bar.
class ControlButton : public QAbstractButton {
  Q_OBJECT

 public:
  ControlButton(ControlBar::Glyph glyph, QWidget* parent);
  ControlBar::Glyph glyph() const { return glyph_; }
  // The state the button shows; see ControlBar::AddButton.
  void SetOn(bool on);
  bool on() const { return on_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ControlBar::Glyph glyph_;
  bool on_ = false;
};

}  // namespace plix
