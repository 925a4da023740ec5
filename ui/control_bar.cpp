/*
 * Draws a row of round buttons along the lower edge of its parent and decides when that row is
 * visible. An event filter on the parent turns resizes into Place and the pointer's coming and
 * going into hovered_; UpdateShown combines that flag with the keyboard focus and held_. A button
 * and its QAction are tied both ways: a click triggers the action, and a change of the action
 * refreshes the button's tooltip, name and state, which paintEvent draws for the two glyphs that
 * show it.
 */
#include "ui/control_bar.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace plix {

namespace {

// The buttons' side in pixels and their distance from the picture's edge.
constexpr int kButtonSide = 40, kMargin = 8;

// The action's text as a tooltip names it: without its mnemonic, with its key.
QString ToolTipOf(const QAction& action) {
  const QString text = action.iconText();  // the text without its mnemonic
  const QString key = action.shortcut().toString(QKeySequence::NativeText);
  // Both values go into a single arg call, so a %2 within the action's text is not filled in by
  // mistake. Photo with the key Ctrl+P gives Photo (Ctrl+P).
  return key.isEmpty() ? text : ControlBar::tr("%1 (%2)").arg(text, key);
}

}  // namespace

ControlBar::ControlBar(QWidget* view) : QWidget(view) {
  setObjectName(QStringLiteral("control_bar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(kMargin);
  // The two stretches centre the buttons put between them. AddButton counts on both being there.
  layout->addStretch();
  layout->addStretch();
  view->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &ControlBar::UpdateShown);
  Place();
  hide();
}

// The bar owns the button. A state that changes without the action's changed signal is not shown
// until the next one, and whatever on refers to must live that long.
QAbstractButton* ControlBar::AddButton(Glyph glyph, QAction* action, std::function<bool()> on) {
  auto* button = new ControlButton(glyph, this);
  if (!on) on = [action] { return action->isChecked(); };
  const auto follow = [button, action, on] {
    button->setToolTip(ToolTipOf(*action));
    button->setAccessibleName(action->iconText());
    button->SetOn(on());
  };
  follow();
  // With button as the context the connection ends when it is destroyed, so follow never runs on a
  // dead pointer.
  connect(action, &QAction::changed, button, follow);
  connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
  // The count includes the stretches: at 2 there is no button yet and the order starts at the
  // parent; at 3, item 1 is the last button. It is read before the insert, after which count - 2
  // would find the new button itself.
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  // Tab goes from the picture area through the buttons, left to right.
  QWidget* previous = layout->count() > 2 ? layout->itemAt(layout->count() - 2)->widget() : parentWidget();
  setTabOrder(previous, button);
  layout->insertWidget(layout->count() - 1, button);
  return button;
}

void ControlBar::SetHeld(bool held) {
  held_ = held;
  UpdateShown();
}

void ControlBar::UpdateShown() {
  QWidget* view = parentWidget();
  QWidget* focus = QApplication::focusWidget();
  const bool focused = focus != nullptr && (focus == view || view->isAncestorOf(focus));
  const bool shown = hovered_ || focused || held_;
  // Another child of view may have been raised since; the bar would then appear beneath it.
  if (shown) raise();
  setVisible(shown);
}

// The bar is 40 + 2 * 8 = 56 pixels high, so in a view 480 high it starts at 424.
void ControlBar::Place() {
  const int height = kButtonSide + 2 * kMargin;
  setGeometry(0, parentWidget()->height() - height, parentWidget()->width(), height);
}

bool ControlBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent()) {
    switch (event->type()) {
      case QEvent::Resize:
        Place();
        break;
      // Passing onto a child of the picture area (the bar, the effects view) is no leaving.
      case QEvent::Enter:
        hovered_ = true;
        UpdateShown();
        break;
      case QEvent::Leave:
        hovered_ = false;
        UpdateShown();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

ControlButton::ControlButton(ControlBar::Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
  // Reached with Tab, never by a click, which would take the focus from the effects view.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  // Repaints when the pointer enters or leaves, which the underMouse test in paintEvent depends
  // on.
  setAttribute(Qt::WA_Hover);
}

void ControlButton::SetOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

QSize ControlButton::sizeHint() const { return QSize(kButtonSide, kButtonSide); }

void ControlButton::paintEvent(QPaintEvent*) {
  using Glyph = ControlBar::Glyph;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the focus ring, whose 2-pixel pen reaches one pixel beyond the
  // ellipse.
  const QRectF all = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Dark and see-through over any picture; lighter under the pointer, ringed with the focus.
  QColor back(0, 0, 0, underMouse() || isDown() ? 210 : 150);
  if (on_ && glyph_ == Glyph::kVirtualCamera) back = QColor(0, 140, 70, 230);
  painter.setPen(hasFocus() ? QPen(QColor(255, 220, 0), 2) : QPen(QColor(255, 255, 255, 90), 1));
  painter.setBrush(back);
  painter.drawEllipse(all);

  const qreal s = width() / 40.0;  // the glyphs are drawn on a 40-pixel grid
  painter.translate(width() / 2.0, height() / 2.0);
  // From here the origin is the button's centre and coordinates run from -20 to 20; a button 60
  // wide scales them by 1.5.
  painter.scale(s, s);
  const QPen line(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);
  switch (glyph_) {
    case Glyph::kPhoto:
      painter.drawRoundedRect(QRectF(-11, -7, 22, 15), 3, 3);
      painter.drawRect(QRectF(-4, -10, 8, 3));
      painter.drawEllipse(QPointF(0, 0.5), 4.5, 4.5);
      break;
    case Glyph::kCountdown: {
      painter.drawEllipse(QPointF(0, 1), 10, 10);
      painter.drawLine(QPointF(-3, -12), QPointF(3, -12));
      QFont font = this->font();
      font.setBold(true);
      // In grid units, so the digit fits the clock face whatever the application's font size.
      font.setPixelSize(12);
      painter.setFont(font);
      painter.drawText(QRectF(-10, -9, 20, 20), Qt::AlignCenter, QStringLiteral("3"));
      break;
    }
    case Glyph::kRecord:
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(230, 0, 0));
      // Recording: the square that stops it.
      if (on_) {
        painter.drawRoundedRect(QRectF(-7, -7, 14, 14), 2, 2);
      } else {
        painter.drawEllipse(QPointF(0, 0), 8, 8);
      }
      break;
    case Glyph::kEffects:
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) painter.drawRect(QRectF(-10 + col * 11, -10 + row * 11, 9, 9));
      }
      break;
    case Glyph::kGallery: {
      painter.drawRect(QRectF(-11, -8, 22, 16));
      QPainterPath hills;
      hills.moveTo(-11, 8);
      hills.lineTo(-3, -1);
      hills.lineTo(2, 4);
      hills.lineTo(5, 1);
      hills.lineTo(11, 8);
      painter.drawPath(hills);
      painter.drawEllipse(QPointF(5, -4), 1.5, 1.5);
      break;
    }
    case Glyph::kVirtualCamera: {
      painter.drawRoundedRect(QRectF(-12, -6, 15, 12), 2, 2);
      QPainterPath lens;
      lens.moveTo(4, -2);
      lens.lineTo(11, -6);
      lens.lineTo(11, 6);
      lens.lineTo(4, 2);
      lens.closeSubpath();
      painter.drawPath(lens);
      break;
    }
    case Glyph::kMenu:
      for (int y : {-7, 0, 7}) painter.drawLine(QPointF(-9, y), QPointF(9, y));
      break;
  }
}

}  // namespace plix
