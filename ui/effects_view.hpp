// The "Effects" view: the picture area shows every effect on the current
// frame at once, and a click or the keys choose one.
#pragma once

#include <array>

#include "live/effect_grid.hpp"
#include "live/frame_loop.hpp"
#include "ui/overlay_widget.hpp"

namespace plix {

class EffectsView : public OverlayWidget {
  Q_OBJECT

 public:
  // Lies over view, hidden until Open(); while open it takes each frame of loop
  // once its faces are marked and shows it with every effect.
  EffectsView(QWidget* view, FrameLoop& loop);

  // Shows the grid with the given effect's tile selected, and takes the keys.
  void Open(int effect);
  // Back to the picture; the effect stays as it was.
  void Close();

  // The tiles as last made; tile 0 is the plain picture (see EffectGrid).
  const EffectGrid& grid() const { return grid_; }
  int selected() const { return selected_; }
  // Where tile i is painted, stretched, its label below it.
  QRect TileRect(int i) const;

 signals:
  // A tile was chosen: the effect's index, or -1 for the plain picture.
  void chosen(int effect);
  void closed();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Choose(int tile);
  QRect CellRect(int i) const;
  int LabelHeight() const;

  FrameLoop& loop_;
  EffectGrid grid_;
  std::array<QWidget*, kGridTiles> tiles_{};  // where each tile lies, with its tooltip
  int selected_ = 0;
};

}  // namespace plix
