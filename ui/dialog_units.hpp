// Dialog-template units: layouts are given in them and scaled with the dialog's font.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace plix {

// A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height; each value rounds to whole pixels on its own.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

 private:
  int X(int units) const;
  int Y(int units) const;

  int averageWidth_;
  int height_;
};

}  // namespace plix
