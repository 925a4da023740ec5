// What is drawn over the picture area on the screen only, never into a file:
// short notes, a lasting status line, the recording mark and the virtual camera's.
#pragma once

#include <QString>
#include <QTimer>

#include "ui/overlay_widget.hpp"

namespace plix {

class OnScreenNotes : public OverlayWidget {
  Q_OBJECT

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

  // A green dot with "Virtual camera on" below the recording mark while on.
  void SetVirtualCamera(bool on);

  const QString& note() const { return note_; }
  const QString& status() const { return status_; }
  const QString& elapsed() const { return elapsed_; }
  bool virtualCamera() const { return virtualCamera_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString note_;
  QString status_;
  QString elapsed_;
  bool virtualCamera_ = false;
  QTimer noteTimer_;
};

}  // namespace plix
