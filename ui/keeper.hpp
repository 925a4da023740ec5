// Keeps what the mirror shows: snapshots as PNG, recordings as video, with a
// recording mark and short notes drawn over the picture area (never into the files).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "live/frame_loop.hpp"
#include "live/recorder.hpp"

class QAction;
class QTimer;
class QWidget;

namespace plix {

class KeeperOverlay;
class PictureView;
class StillPictureUi;

// Sits between the frame loop and the picture area: every presented frame goes
// on to the view, is remembered for a snapshot and, while recording, is handed
// to the recorder.
class Keeper : public QObject, public ViewSurface {
  Q_OBJECT

 public:
  // window gets the Ctrl+S and Ctrl+R shortcuts; view shows the frames and the
  // marks; messages shows failures. None is owned.
  Keeper(QWidget* window, PictureView* view, StillPictureUi& messages);
  // Finishes a recording.
  ~Keeper() override;

  void Present(const cv::Mat& frame) override;

  // Snapshots and recordings go into folder (file-system encoding); empty for
  // the desktop's pictures and videos folders, each with a subfolder "plix mirror".
  void SetSaveDir(const std::string& folder) { saveDir_ = folder; }
  // The clock that stamps recorded frames; the steady clock unless a test sets another.
  void SetClock(Recorder::Clock clock) { clock_ = std::move(clock); }

  // "Save picture\tCtrl+S" and "Start recording\tCtrl+R" / "Stop recording\tCtrl+R", for the menu.
  QAction* saveAction() const { return save_; }
  QAction* recordAction() const { return record_; }

  bool recording() const { return recorder_ != nullptr; }
  // Frames of the current recording handed to its file so far; 0 when not recording.
  int64_t framesWritten() const { return recorder_ ? recorder_->written() : 0; }
  // True while a stopped recording is still being completed.
  bool finishing() const { return !endings_.empty(); }
  // What is drawn over the picture: the note (empty when none) and the elapsed
  // time beside the red dot (empty when not recording).
  QString note() const;
  QString elapsedShown() const;

  // Saves the last presented frame as PNG.
  void SavePicture();
  // Starts recording from the frame on screen, or stops.
  void ToggleRecording();
  // Ends a recording without waiting for the file to be completed; a note
  // tells when it is, a message box if it fails.
  void StopRecording();
  // Before the source changes: the recording ends and the last picture is
  // forgotten, so that nothing of the old source is saved afterwards.
  void SourceChanged();
  // Ends a recording as the window closes and waits until every file is
  // completed; failures go to standard error.
  void FinishOnClose();
  // Shows a short note over the picture for a while.
  void Note(const QString& text);

 private:
  // A recording asked to stop, still being completed by its worker.
  struct Ending {
    std::unique_ptr<Recorder> recorder;
    std::string path;
  };

  void StartRecording();
  void EndRecording(bool windowClosing);
  // Tells how the stopped recordings ended, those that are through or, when
  // the window is closing, all of them after waiting.
  void ReportEndings(bool windowClosing);
  // Polls the recorders: the elapsed time, a failure that stops the recording, the endings.
  void Watch();
  // Claims a new, empty file for a snapshot or a recording, its folder made
  // when missing; empty, with the reason naming the file in *error, when it cannot.
  std::string NewFile(bool video, std::string* error) const;
  // Tells where a file went: its path on standard output, its name in a note.
  void Announce(const char* verb, const std::string& path);

  PictureView* view_;
  StillPictureUi& messages_;
  QPointer<KeeperOverlay> overlay_;  // gone with the view when the window is destroyed
  QAction* save_;
  QAction* record_;
  QTimer* watch_;
  std::string saveDir_;
  Recorder::Clock clock_;
  cv::Mat last_;  // the last presented frame
  std::unique_ptr<Recorder> recorder_;
  std::string recordingPath_;
  std::vector<Ending> endings_;
  cv::Size recordingSize_;
};

}  // namespace plix
