/*
 * Saves the latest picture and records those presented, with sound from the source or, for a
 * camera that gives none, from the microphone. Present keeps the latest frame in last_, which
 * saving, Hold and the start of a recording use. Stopping a recording does not report it: the
 * watch_ timer later collects what has ended through ReportEndings, and runs until nothing is
 * recording or finishing. When the window closes, the endings are collected at once instead.
 */
#include "ui/keeper.hpp"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "base/one_line.hpp"
#include "live/snapshot.hpp"
#include "media/library_messages.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/picture_view.hpp"

namespace plix {

namespace {

// How often the elapsed time is redrawn and the recorder asked whether it failed.
constexpr int kWatchMs = 200;

// A folder in a note is shortened in the middle beyond this many characters.
constexpr int kFolderShown = 40;

// "plix-mirror-2026-12-16-07-55-03", from the local time.
std::string NewFileStem() {
  return "plix-mirror-" +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")).toStdString();
}

// "0:07", "12:34", "1:02:03".
QString ElapsedText(std::chrono::milliseconds elapsed) {
  // Whole seconds, rounded down: 3723 s gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so
  // "1:02:03".
  const qint64 s = elapsed.count() / 1000;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10,
                                                                                                QLatin1Char('0'));
}

// The folder as a note shows it: the home folder as "~", and a long one
// shortened in the middle, where its least telling part is.
QString ShownFolder(const QString& folder) {
  QString shown = QDir::toNativeSeparators(folder);
  const QString home = QDir::homePath();
  // The slash keeps a neighbour such as /home/ab from matching the home folder /home/a.
  if (shown == home || shown.startsWith(home + QLatin1Char('/'))) shown = QLatin1Char('~') + shown.mid(home.size());
  if (shown.size() <= kFolderShown) return shown;
  // With a limit of 40, tail is 19 and the front 20, which with the ellipsis makes exactly 40.
  const int tail = (kFolderShown - 1) / 2;
  return shown.left(kFolderShown - 1 - tail) + QChar(0x2026) + shown.right(tail);
}

}  // namespace

Keeper::Keeper(QObject* parent, PictureView* view, OnScreenNotes* notes, FrameSource& source, Message message)
    : QObject(parent),
      view_(view),
      notes_(notes),
      message_(std::move(message)),
      save_(new QAction(tr("Save picture"), this)),
      record_(new QAction(tr("Start recording"), this)),
      sound_(new QAction(tr("Record sound"), this)),
      openFolder_(new QAction(tr("Open folder"), this)),
      watch_(new QTimer(this)),
      source_(source),
      recordings_(SteadyMilliseconds) {
  save_->setShortcut(QKeySequence::Save);
  record_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  sound_->setCheckable(true);
  sound_->setChecked(true);
  connect(save_, &QAction::triggered, this, &Keeper::SavePicture);
  connect(record_, &QAction::triggered, this, &Keeper::ToggleRecording);
  connect(openFolder_, &QAction::triggered, this, &Keeper::OpenFolder);
  watch_->setInterval(kWatchMs);
  connect(watch_, &QTimer::timeout, this, &Keeper::Watch);
}

// Ends the sound while recordings_ still exists, as the sink calls into it.
Keeper::~Keeper() { EndRecording(true); }

void Keeper::Present(const cv::Mat& frame) {
  // Shares the frame's pixels, as cv::Mat assignment copies no data, so the caller must not write
  // into them afterwards.
  last_ = frame;
  // A picture of another size ends the recording, outside the tick.
  if (!recordings_.Add(frame) && !frame.empty()) QTimer::singleShot(0, this, &Keeper::StopRecording);
  view_->Present(frame);
}

void Keeper::Hold() {
  // A recording of a still picture goes on at the live pace, as any other.
  if (!last_.empty()) recordings_.Add(last_);
}

void Keeper::Withdraw() {
  // Saving, starting a recording and Hold now find no picture; a recording under way is not ended,
  // unlike in SourceChanged.
  last_.release();
  view_->Withdraw();
}

std::string Keeper::Folder(bool video) const {
  if (!saveDir_.empty()) return saveDir_;
  const auto location = video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
  return QFile::encodeName(QStandardPaths::writableLocation(location) + QStringLiteral("/plix mirror")).toStdString();
}

void Keeper::Note(const QString& text) {
  if (notes_) notes_->Note(text);
}

void Keeper::Announce(bool recorded, const std::string& path) {
  std::printf("%s\n", EscapeForLine(path).c_str());
  // Flushed so that a program reading the output through a pipe gets each path as soon as it is
  // announced.
  std::fflush(stdout);
  const QFileInfo file(QFile::decodeName(path.c_str()));
  lastFolder_ = QFile::encodeName(file.absolutePath()).toStdString();
  const QString folder = ShownFolder(file.absolutePath());
  Note(recorded ? tr("Recorded %1 in %2").arg(file.fileName(), folder) : tr("Saved %1 in %2").arg(file.fileName(), folder));
}

void Keeper::SavePicture() {
  if (last_.empty()) {
    Note(tr("No picture to save"));
    return;
  }
  std::string why;
  const std::string path = SaveSnapshot(last_, Folder(false), NewFileStem(), &why);
  if (path.empty()) {
    message_(tr("Picture not saved: %1").arg(QString::fromStdString(why)).toStdString());
    return;
  }
  Announce(false, path);
}

void Keeper::ToggleRecording() {
  if (recordings_.recording()) {
    StopRecording();
    return;
  }
  if (last_.empty()) {
    Note(tr("No picture to record"));
    return;
  }
  std::string silent;
  // The box is read only here, so changing it during a recording counts for the next one. Sound
  // starts first because Start must be told whether there is any.
  const bool sound = sound_->isChecked() && StartSound(&silent);
  std::string why;
  // What is on the screen when recording starts is the first frame.
  if (recordings_.Start(last_, Folder(true), NewFileStem(), sound, &why).empty()) {
    // The sound may already be running by now and must not outlive the failed start.
    StopSound();
    message_(tr("Recording not started: %1").arg(QString::fromStdString(why)).toStdString());
    return;
  }
  record_->setText(tr("Stop recording"));
  watch_->start();
  // Shows the elapsed time now rather than at the first tick, 200 ms later.
  Watch();
  if (!silent.empty()) TellNoSound(silent);
}

bool Keeper::StartSound(std::string* why) {
  // Called on the sound's own thread too; the sound stops before the recordings go.
  SoundSink sink = [this](SoundChunk chunk) { recordings_.AddSound(std::move(chunk)); };
  // Passed without a move, since the microphone may still need the sink below.
  sourceSound_ = source_.SetSoundSink(sink);
  if (sourceSound_) return true;
  // A source that is no camera is recorded silently: why stays empty, so ToggleRecording shows no
  // note.
  if (!source_.camera()) return false;
  microphone_ = Microphone::Open(std::move(sink), recordings_.clock(), why);
  return microphone_ != nullptr;
}

void Keeper::StopSound() {
  if (sourceSound_) source_.SetSoundSink(nullptr);
  sourceSound_ = false;
  microphone_.reset();
}

void Keeper::TellNoSound(const std::string& why) {
  std::fprintf(OwnMessages(), "plix-mirror: recording without sound: %s\n", why.c_str());
  Note(tr("Recording without sound: %1").arg(QString::fromStdString(why)));
}

void Keeper::StopRecording() { EndRecording(false); }

void Keeper::OpenFolder() {
  // Until something has been saved or recorded, this is the folder for pictures, made here if
  // missing.
  const std::string folder = lastFolder_.empty() ? Folder(false) : lastFolder_;
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure || !QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(folder.c_str())))) {
    const QString shown = QString::fromStdString(EscapeForLine(folder));
    message_((failure ? tr("Folder not opened: %1: %2").arg(shown, QString::fromStdString(failure.message()))
                      : tr("Folder not opened: %1").arg(shown))
                 .toStdString());
  }
}

void Keeper::SourceChanged() {
  EndRecording(false);
  // The old source's picture must not be saved, or become the first frame of a recording, once the
  // source is another.
  last_.release();
}

void Keeper::FinishOnClose() { EndRecording(true); }

void Keeper::EndRecording(bool windowClosing) {
  // Comes first, so that the sound is shut off before the recording it feeds is stopped.
  StopSound();
  if (recordings_.recording()) {
    recordings_.Stop();
    if (notes_) notes_->SetElapsed(QString());
    record_->setText(tr("Start recording"));
  }
  // Otherwise watch_, still running, reports the file once it has ended.
  if (windowClosing) ReportEndings(true);
}

void Keeper::ReportEndings(bool windowClosing) {
  // Taken out first: a message below runs an event loop that may come back here.
  const std::vector<Recordings::Ended> ended = recordings_.Collect(windowClosing);
  // The timer goes on while a stopped file is still being finished, or its ending would go
  // unreported.
  if (!recordings_.recording() && !recordings_.finishing()) watch_->stop();
  for (const Recordings::Ended& ending : ended) {
    const std::string path = EscapeForLine(ending.path);
    if (ending.dropped > 0) {
      std::fprintf(OwnMessages(), "plix-mirror: %" PRId64 " frames dropped while recording %s\n", ending.dropped,
                   path.c_str());
    }
    if (ending.finished) {
      Announce(true, ending.path);
    } else if (windowClosing) {
      // No message_ while the window closes, since it would run an event loop.
      std::fprintf(OwnMessages(), "plix-mirror: recording stopped: %s: %s\n", path.c_str(), ending.error.c_str());
    } else {
      message_(tr("Recording stopped: %1: %2")
                   .arg(QString::fromStdString(path), QString::fromStdString(ending.error))
                   .toStdString());
    }
  }
}

void Keeper::Watch() {
  // A failed recording is noticed by this polling; its error is told by ReportEndings, not by
  // StopRecording.
  if (recordings_.failed()) StopRecording();
  if (microphone_ && microphone_->failed()) {
    TellNoSound(microphone_->reason());
    // Dropped so that the failure is told once; the recording goes on without sound.
    microphone_.reset();
  }
  if (recordings_.recording() && notes_) notes_->SetElapsed(ElapsedText(recordings_.elapsed()));
  ReportEndings(false);
}

}  // namespace plix
