// What is drawn over the picture area on the screen only, never into a file:
// short notes, a lasting status line and the recording mark.
#pragma once

#include <QString>
#include <QTimer>

#include "ui/overlay_widget.hpp"

namespace plix {

class OnScreenNotes : public OverlayWidget {
 public:
  // How long a note stays.
  static constexpr int kNoteMs = 2000;

  // Covers view, following its size; lets every click through to it.
  explicit OnScreenNotes(QWidget* view);

  // Shows a note for kNoteMs in the lower left corner; the next note replaces it.
  void Note(const QString& text);
  // A small line in the upper right corner that stays until it is changed; empty hides it.
  void SetStatus(const QString& text);
  // The red dot with the time recorded beside it in the upper left corner; empty hides them.
  void SetElapsed(const QString& elapsed);

  const QString& note() const { return note_; }
  const QString& status() const { return status_; }
  const QString& elapsed() const { return elapsed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString note_;
  QString status_;
  QString elapsed_;
  QTimer noteTimer_;
};

}  // namespace plix
