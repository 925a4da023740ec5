/*
 * Shows a grid of live effect pictures over the picture area and reports the one picked. Open
 * registers an observer with the frame loop; each frame it gets goes into grid_ and asks for a
 * repaint, and paintEvent draws what grid_ holds. Keys move selected_, and Enter, Space or a click
 * ends in Choose, which closes the view and then emits chosen. Close takes the observer away
 * again.
 */
#include "ui/effects_view.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/effect_titles.hpp"

namespace plix {

EffectsView::EffectsView(QWidget* view, FrameLoop& loop) : OverlayWidget(view), loop_(loop) {
  setObjectName(QStringLiteral("effects_view"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(tr("Effects"));
  // Each tile a widget of its own, for its tooltip and its accessible name; the
  // view paints them and takes their clicks, which they pass on.
  for (int i = 0; i < kGridTiles; ++i) {
    tiles_[i] = new QWidget(this);
    DescribeEffect(*tiles_[i], EffectGrid::EffectOfTile(i));
  }
  hide();
}

void EffectsView::Open(int effect) {
  // Tiles run one ahead of the effects: -1, the plain picture, is tile 0 and effect 3 is tile 4. A
  // number outside the grid falls back to tile 0.
  selected_ = 1 + effect;
  if (selected_ < 0 || selected_ >= kGridTiles) selected_ = 0;
  loop_.SetMarkedFrameObserver([this](const cv::Mat& frame, const Faces& faces) {
    // Read anew for each frame, so a resized view soon gets pictures of the new size. Tile 0
    // stands for the others, which may differ by a pixel; drawImage scales each picture to its own
    // tile.
    const QSize cell = TileRect(0).size();
    grid_.Update(frame, faces, EffectGrid::TileSize(frame.size(), cv::Size(cell.width(), cell.height())));
    update();
  });
  raise();
  show();
  setFocus();
}

void EffectsView::Close() {
  loop_.SetMarkedFrameObserver(nullptr);
  // Taken before hide, so that closing a view already hidden emits nothing.
  const bool wasOpen = isVisible();
  hide();
  if (wasOpen) emit closed();
}

void EffectsView::Choose(int tile) {
  Close();
  emit chosen(EffectGrid::EffectOfTile(tile));
}

QRect EffectsView::CellRect(int i) const {
  const int col = i % kGridColumns, row = i / kGridColumns;
  // Multiplying before dividing spreads the remainder and leaves no gaps: 100 pixels over three
  // columns, say, have edges at 0, 33, 66 and 100. QRect includes its bottom right corner, hence
  // the - 1.
  return QRect(QPoint(col * width() / kGridColumns, row * height() / kGridRows),
               QPoint((col + 1) * width() / kGridColumns - 1, (row + 1) * height() / kGridRows - 1));
}

int EffectsView::LabelHeight() const { return fontMetrics().height() + 4; }

QRect EffectsView::TileRect(int i) const {
  constexpr int kGap = 3;
  return CellRect(i).adjusted(kGap, kGap, -kGap, -kGap - LabelHeight());
}

void EffectsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent promises that the whole area is painted, so the gaps between tiles must be
  // filled here.
  painter.fillRect(rect(), Qt::black);
  for (int i = 0; i < kGridTiles; ++i) {
    const QRect tile = TileRect(i);
    const cv::Mat& picture = grid_.tile(i);
    if (picture.empty()) {
      painter.fillRect(tile, QColor(40, 40, 40));
    } else {
      // QImage borrows the pixels without copying them; step is passed because a row may be longer
      // than its pixels.
      painter.drawImage(tile, QImage(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step),
                                     QImage::Format_BGR888));
    }
    const QRect label(tile.left(), tile.bottom() + 1, tile.width(), LabelHeight());
    painter.setPen(i == selected_ ? QColor(255, 220, 0) : QColor(230, 230, 230));
    painter.drawText(label, Qt::AlignCenter, EffectLabel(EffectGrid::EffectOfTile(i)));
    if (i == selected_) {
      painter.setPen(QPen(QColor(255, 220, 0), 3));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(tile.adjusted(-1, -1, 1, 1));
    }
  }
}

void EffectsView::resizeEvent(QResizeEvent* event) {
  for (int i = 0; i < kGridTiles; ++i) tiles_[i]->setGeometry(CellRect(i));
  OverlayWidget::resizeEvent(event);
}

bool EffectsView::event(QEvent* event) {
  // The grid's keys come before the window's shortcuts (Enter is also the
  // still-picture command there), while the grid has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key to keyPressEvent, so a key handled there
    // must be listed here to win over a shortcut.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_Escape:
        event->accept();
        return true;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

void EffectsView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      // Adding kGridTiles first keeps the remainder from going negative, so Left on tile 0 wraps
      // to the last tile. Up and Down stop at the edges instead.
      selected_ = (selected_ + kGridTiles - 1) % kGridTiles;
      break;
    case Qt::Key_Right:
      selected_ = (selected_ + 1) % kGridTiles;
      break;
    case Qt::Key_Up:
      if (selected_ >= kGridColumns) selected_ -= kGridColumns;
      break;
    case Qt::Key_Down:
      if (selected_ + kGridColumns < kGridTiles) selected_ += kGridColumns;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Choose(selected_);
      return;
    case Qt::Key_Escape:
      Close();
      return;
    default:
      // Tab and the rest go on as usual; Escape and Enter never reach the window.
      QWidget::keyPressEvent(event);
      return;
  }
  update();
}

void EffectsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  for (int i = 0; i < kGridTiles; ++i) {
    if (CellRect(i).contains(event->pos())) return Choose(i);
  }
}

void EffectsView::focusOutEvent(QFocusEvent* event) {
  // Tabbing or clicking away leaves the grid; a menu or another window does not.
  const Qt::FocusReason reason = event->reason();
  // Focus moved by code, with OtherFocusReason, leaves the grid open too.
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason) Close();
  QWidget::focusOutEvent(event);
}

}  // namespace plix
