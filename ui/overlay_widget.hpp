// A widget that lies over another, the picture area, and keeps its size, also
// when the picture area moves into the full-screen window and back.
#pragma once

#include <QWidget>

namespace plix {

class OverlayWidget : public QWidget {
 public:
  explicit OverlayWidget(QWidget* under);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace plix
