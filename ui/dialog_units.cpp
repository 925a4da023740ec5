/*
 * Measures a font once, then turns dialog units into pixels with integer arithmetic.
 */
#include "ui/dialog_units.hpp"

#include <QFontMetrics>
#include <QString>

namespace plix {

namespace {

// units * base / divisor, rounded half up (all values are non-negative).
int Scale(int units, int base, int divisor) { return (units * base * 2 + divisor) / (2 * divisor); }

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average is taken over the 52 letters and rounded to a whole pixel before any scaling.
  averageWidth_ = Scale(metrics.horizontalAdvance(letters), 1, letters.size());
  height_ = metrics.height();
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

// With an average width of 6, 7 units give (7 * 6 * 2 + 4) / 8 = 11 pixels, from 10.5.
int DialogUnits::X(int units) const { return Scale(units, averageWidth_, 4); }

int DialogUnits::Y(int units) const { return Scale(units, height_, 8); }

}  // namespace plix
