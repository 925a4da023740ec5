// Keeps what the mirror shows: snapshots as PNG and recordings as video, told
// in notes over the picture area (never in the files).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QString>

#include "devices/microphone.hpp"
#include "live/frame_loop.hpp"
#include "live/recordings.hpp"

class QAction;
class QTimer;

namespace plix {

class OnScreenNotes;
class PictureView;

// Sits between the frame loop and the picture area: every presented frame goes
// on to the view, is remembered for a snapshot and, while recording, is handed
// to the recording, with the source's own sound or a camera's microphone.
class Keeper : public QObject, public ViewSurface {
  Q_OBJECT

 public:
  // Shows a failure and returns once the user has seen it.
  using Message = std::function<void(const std::string& text)>;

  // view shows the frames, notes tell where files went, source gives the
  // sound of recordings; none is owned.
  Keeper(QObject* parent, PictureView* view, OnScreenNotes* notes, FrameSource& source, Message message);
  // Finishes a recording.
  ~Keeper() override;

  void Present(const cv::Mat& frame) override;
  void Hold() override;
  void Withdraw() override;

  // Snapshots and recordings go into folder (file-system encoding); empty for
  // the desktop's pictures and videos folders, each with a subfolder "plix mirror".
  void SetSaveDir(const std::string& folder) { saveDir_ = folder; }
  const std::string& saveDir() const { return saveDir_; }
  // The folder snapshots (video false) or recordings (video true) go to.
  std::string Folder(bool video) const;
  // The clock that stamps recorded frames and sound; the steady clock unless a test sets another.
  void SetClock(Clock clock) { recordings_.SetClock(std::move(clock)); }

  // The menu's entries with their shortcuts: "Save picture" (Ctrl+S),
  // "Start recording" / "Stop recording" (Ctrl+R), "Record sound" (checked:
  // recordings carry the source's sound, or a camera's the microphone's) and "Open folder".
  QAction* saveAction() const { return save_; }
  QAction* recordAction() const { return record_; }
  QAction* soundAction() const { return sound_; }
  QAction* openFolderAction() const { return openFolder_; }

  // The last presented frame, what a snapshot saves; empty when there is none.
  const cv::Mat& picture() const { return last_; }

  bool recording() const { return recordings_.recording(); }
  // Frames of the current recording handed to its file so far; 0 when not recording.
  int64_t framesWritten() const { return recordings_.written(); }
  // True while a stopped recording is still being completed.
  bool finishing() const { return recordings_.finishing(); }

  // Saves the last presented frame as PNG.
  void SavePicture();
  // Starts recording from the frame on screen, or stops.
  void ToggleRecording();
  // Ends a recording without waiting for the file to be completed; a note
  // tells when it is, a message if it fails.
  void StopRecording();
  // Opens, in the desktop's file manager, the folder of the last file kept, else the snapshots' folder.
  void OpenFolder();
  // Before the source changes: the recording ends and the last picture is
  // forgotten, so that nothing of the old source is saved afterwards.
  void SourceChanged();
  // Ends a recording as the window closes and waits until every file is
  // completed; failures go to standard error.
  void FinishOnClose();
  // Shows a short note over the picture for a while.
  void Note(const QString& text);

 private:
  void EndRecording(bool windowClosing);
  // Starts the sound of a recording about to start: the source's own, else a
  // camera's the microphone's. False when there is none; why says so when
  // there should have been.
  bool StartSound(std::string* why);
  void StopSound();
  // Once a recording: it goes on without sound, and why.
  void TellNoSound(const std::string& why);
  // Tells how the stopped recordings ended, those that are through or, when
  // the window is closing, all of them after waiting.
  void ReportEndings(bool windowClosing);
  // Polls the recordings: the elapsed time, a failure that stops the recording, the endings.
  void Watch();
  // Tells where a file went (a snapshot, or a recording): its path on standard
  // output, its name and folder in a note.
  void Announce(bool recorded, const std::string& path);

  PictureView* view_;
  QPointer<OnScreenNotes> notes_;  // gone with the view when the window is destroyed
  Message message_;
  QAction* save_;
  QAction* record_;
  QAction* sound_;
  QAction* openFolder_;
  QTimer* watch_;
  std::string saveDir_;
  std::string lastFolder_;  // of the last file kept
  cv::Mat last_;  // the last presented frame
  FrameSource& source_;
  Recordings recordings_;
  // What feeds the recording sound; stopped before recordings_ goes.
  bool sourceSound_ = false;  // the source hands its sound to the recording
  std::unique_ptr<Microphone> microphone_;
};

}  // namespace plix
