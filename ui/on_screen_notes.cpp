#include "ui/on_screen_notes.hpp"

#include <QPainter>

namespace plix {

namespace {

// White text on a dark band, readable over any picture, with its top left or
// (right-aligned) top right corner at the given point; returns the text's box.
QRect Label(QPainter& painter, const QFontMetrics& metrics, const QString& text, QPoint at, bool alignRight) {
  // The box fits the text exactly and the band reaches beyond it: at a height of 16, by 4 pixels
  // at each side and 2 above and below.
  const QSize size(metrics.horizontalAdvance(text), metrics.height());
  const QRect box(alignRight ? at - QPoint(size.width(), 0) : at, size);
  const int pad = metrics.height() / 4;
  painter.fillRect(box.adjusted(-pad, -pad / 2, pad, pad / 2), QColor(0, 0, 0, 160));
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
  return box;
}

}  // namespace

OnScreenNotes::OnScreenNotes(QWidget* view) : OverlayWidget(view) {
  setObjectName(QStringLiteral("on_screen_notes"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  noteTimer_.setSingleShot(true);
  connect(&noteTimer_, &QTimer::timeout, this, [this] {
    note_.clear();
    update();
  });
}

void OnScreenNotes::Note(const QString& text) {
  note_ = text;
  // Starting a running timer restarts it, so a new note gets its full time whatever was left of
  // the old one.
  if (!text.isEmpty()) noteTimer_.start(kNoteMs);
  update();
}

void OnScreenNotes::SetStatus(const QString& text) {
  if (text == status_) return;
  status_ = text;
  update();
}

void OnScreenNotes::SetElapsed(const QString& elapsed) {
  if (elapsed == elapsed_) return;
  elapsed_ = elapsed;
  update();
}

void OnScreenNotes::SetVirtualCamera(bool on) {
  if (on == virtualCamera_) return;
  virtualCamera_ = on;
  update();
}

void OnScreenNotes::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics = fontMetrics();
  const int margin = metrics.height() / 2;
  const int bottom = height() - margin - metrics.height();
  // A coloured dot and its text, one line below the other from the upper left corner.
  int top = margin;
  const auto mark = [&](const QString& text, const QColor& colour) {
    const int dot = metrics.height() * 3 / 4;
    const QRect box = Label(painter, metrics, text, QPoint(margin + dot + margin / 2, top), false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRect(margin, box.center().y() - dot / 2, dot, dot));
    top += metrics.height() + margin;
  };
  if (!elapsed_.isEmpty()) mark(elapsed_, QColor(230, 0, 0));
  if (virtualCamera_) mark(tr("Virtual camera on"), QColor(0, 200, 90));
  if (!note_.isEmpty()) Label(painter, metrics, note_, QPoint(margin, bottom), false);
  if (!status_.isEmpty()) {
    // Smaller than the notes: it stays, so it keeps out of the way.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    const QFontMetrics smallMetrics(small);
    Label(painter, smallMetrics, status_, QPoint(width() - margin, margin), true);
  }
}

}  // namespace plix
