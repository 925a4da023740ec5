/*
 * Keeps a child widget as large as its parent, taking the parent's rectangle when built and again
 * whenever the event filter sees it resized.
 */
#include "ui/overlay_widget.hpp"

#include <QEvent>

namespace plix {

OverlayWidget::OverlayWidget(QWidget* under) : QWidget(under) {
  setGeometry(under->rect());
  under->installEventFilter(this);
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace plix
