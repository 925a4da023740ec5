#include "ui/keeper.hpp"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <opencv2/imgcodecs.hpp>

#include "detect/still_picture.hpp"
#include "media/new_file.hpp"
#include "media/one_line.hpp"
#include "media/whole_file.hpp"
#include "ui/picture_view.hpp"

namespace plix {

namespace {

// How long a note stays over the picture.
constexpr int kNoteMs = 2000;
// How often the elapsed time is redrawn and the recorder asked whether it failed.
constexpr int kWatchMs = 200;

const char kStartRecording[] = "Start recording\tCtrl+R";
const char kStopRecording[] = "Stop recording\tCtrl+R";

// "plix-mirror-2026-12-16-07-55-03", from the local time.
std::string NewFileStem() {
  return "plix-mirror-" +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")).toStdString();
}

// "0:07", "12:34", "1:02:03".
QString ElapsedText(std::chrono::milliseconds elapsed) {
  const qint64 s = elapsed.count() / 1000;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10,
                                                                                                QLatin1Char('0'));
}

}  // namespace

// Drawn over the picture area, on the screen only: the recording mark and the notes.
class KeeperOverlay : public QWidget {
 public:
  explicit KeeperOverlay(QWidget* view) : QWidget(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view->rect());
    view->installEventFilter(this);
    noteTimer_.setSingleShot(true);
    connect(&noteTimer_, &QTimer::timeout, this, [this] { SetNote(QString()); });
  }

  // Shows the red dot and the elapsed time; an empty text hides them.
  void SetElapsed(const QString& elapsed) {
    elapsed_ = elapsed;
    update();
  }

  void SetNote(const QString& note) {
    note_ = note;
    if (!note.isEmpty()) noteTimer_.start(kNoteMs);
    update();
  }

  const QString& note() const { return note_; }
  const QString& elapsed() const { return elapsed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = fontMetrics().height() / 2;
    if (!elapsed_.isEmpty()) {
      const int dot = fontMetrics().height() * 3 / 4;
      const QRect text = Label(painter, elapsed_, QPoint(margin + dot + margin / 2, margin));
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(230, 0, 0));
      painter.drawEllipse(QRect(margin, text.center().y() - dot / 2, dot, dot));
    }
    if (!note_.isEmpty()) Label(painter, note_, QPoint(margin, height() - margin - fontMetrics().height()));
  }

 private:
  // White text on a dark band, readable over any picture; returns the text's box.
  QRect Label(QPainter& painter, const QString& text, QPoint topLeft) {
    const QRect box(topLeft, QSize(fontMetrics().horizontalAdvance(text), fontMetrics().height()));
    const int pad = fontMetrics().height() / 4;
    painter.fillRect(box.adjusted(-pad, -pad / 2, pad, pad / 2), QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    return box;
  }

  QString elapsed_;
  QString note_;
  QTimer noteTimer_;
};

Keeper::Keeper(QWidget* window, PictureView* view, StillPictureUi& messages)
    : QObject(window),
      view_(view),
      messages_(messages),
      overlay_(new KeeperOverlay(view)),
      save_(new QAction(QString::fromUtf8("Save picture\tCtrl+S"), this)),
      record_(new QAction(QString::fromUtf8(kStartRecording), this)),
      watch_(new QTimer(this)),
      clock_([] { return std::chrono::steady_clock::now(); }) {
  overlay_->setObjectName(QStringLiteral("keeper_overlay"));
  save_->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  record_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  window->addAction(save_);
  window->addAction(record_);
  connect(save_, &QAction::triggered, this, &Keeper::SavePicture);
  connect(record_, &QAction::triggered, this, &Keeper::ToggleRecording);
  watch_->setInterval(kWatchMs);
  connect(watch_, &QTimer::timeout, this, &Keeper::Watch);
}

Keeper::~Keeper() { EndRecording(true); }

void Keeper::Present(const cv::Mat& frame) {
  last_ = frame;
  if (recorder_) {
    if (frame.size() == recordingSize_) {
      recorder_->Add(frame);
    } else if (!frame.empty()) {
      // A picture of another size ends the recording, outside the tick.
      QTimer::singleShot(0, this, &Keeper::StopRecording);
    }
  }
  view_->Present(frame);
}

std::string Keeper::Folder(bool video) const {
  if (!saveDir_.empty()) return saveDir_;
  const auto location = video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
  return QFile::encodeName(QStandardPaths::writableLocation(location) + QStringLiteral("/plix mirror")).toStdString();
}

std::string Keeper::NewFile(bool video, std::string* error) const {
  const std::string folder = Folder(video);
  const std::string stem = NewFileStem();
  const char* extension = video ? ".mp4" : ".png";
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = EscapeForLine(folder + "/" + stem + extension) + ": " + failure.message();
    return "";
  }
  return CreateNewFile(folder, stem, extension, error);
}

void Keeper::Note(const QString& text) {
  if (overlay_) overlay_->SetNote(text);
}

QString Keeper::note() const { return overlay_ ? overlay_->note() : QString(); }

QString Keeper::elapsedShown() const { return overlay_ ? overlay_->elapsed() : QString(); }

void Keeper::Announce(const char* verb, const std::string& path) {
  std::printf("%s\n", EscapeForLine(path).c_str());
  std::fflush(stdout);
  Note(QString::fromUtf8(verb) + QFileInfo(QFile::decodeName(path.c_str())).fileName());
}

void Keeper::SavePicture() {
  if (last_.empty()) {
    Note(QStringLiteral("No picture to save"));
    return;
  }
  std::string why;
  std::string path = NewFile(false, &why);
  if (!path.empty()) {
    std::vector<unsigned char> png;
    std::string writeError;
    if (!cv::imencode(".png", last_, png)) writeError = "the picture could not be encoded";
    if (writeError.empty() && !WriteWhole(path, png, &writeError)) writeError = FirstLine(writeError);
    if (!writeError.empty()) {
      unlink(path.c_str());  // the empty file that claimed the name
      why = EscapeForLine(path) + ": " + writeError;
      path.clear();
    }
  }
  if (path.empty()) {
    messages_.ShowMessage("Picture not saved: " + why);
    return;
  }
  Announce("Saved ", path);
}

void Keeper::ToggleRecording() {
  if (recorder_) {
    StopRecording();
  } else {
    StartRecording();
  }
}

void Keeper::StartRecording() {
  if (last_.empty()) {
    Note(QStringLiteral("No picture to record"));
    return;
  }
  std::string why;
  const std::string path = NewFile(true, &why);
  std::unique_ptr<FrameWriter> writer;
  if (!path.empty()) {
    writer = OpenVideoRecording(path, last_.size(), &why);
    if (!writer) {
      unlink(path.c_str());
      why = EscapeForLine(path) + ": " + why;
    }
  }
  if (!writer) {
    messages_.ShowMessage("Recording not started: " + why);
    return;
  }
  recorder_ = std::make_unique<Recorder>(std::move(writer), clock_);
  recordingPath_ = path;
  recordingSize_ = last_.size();
  // What is on the screen when recording starts is the first frame.
  recorder_->Add(last_);
  record_->setText(QString::fromUtf8(kStopRecording));
  watch_->start();
  Watch();
}

void Keeper::StopRecording() { EndRecording(false); }

void Keeper::SourceChanged() {
  EndRecording(false);
  last_.release();
}

void Keeper::FinishOnClose() { EndRecording(true); }

void Keeper::EndRecording(bool windowClosing) {
  if (recorder_) {
    recorder_->RequestStop();
    endings_.push_back(Ending{std::move(recorder_), std::exchange(recordingPath_, std::string())});
    if (overlay_) overlay_->SetElapsed(QString());
    record_->setText(QString::fromUtf8(kStartRecording));
  }
  if (windowClosing) ReportEndings(true);
}

void Keeper::ReportEndings(bool windowClosing) {
  // Taken out first: a message box below runs an event loop that may come back here.
  std::vector<Ending> ended;
  for (auto it = endings_.begin(); it != endings_.end();) {
    if (windowClosing || it->recorder->done()) {
      ended.push_back(std::move(*it));
      it = endings_.erase(it);
    } else {
      ++it;
    }
  }
  if (!recorder_ && endings_.empty()) watch_->stop();
  for (Ending& ending : ended) {
    std::string why;
    const bool finished = ending.recorder->Stop(&why);
    const int64_t dropped = ending.recorder->dropped();
    const std::string path = EscapeForLine(ending.path);
    if (dropped > 0) std::fprintf(stderr, "plix-mirror: %" PRId64 " frames dropped while recording %s\n", dropped, path.c_str());
    if (finished) {
      Announce("Recorded ", ending.path);
    } else if (windowClosing) {
      std::fprintf(stderr, "plix-mirror: recording stopped: %s: %s\n", path.c_str(), why.c_str());
    } else {
      messages_.ShowMessage("Recording stopped: " + path + ": " + why);
    }
  }
}

void Keeper::Watch() {
  if (recorder_ && recorder_->failed()) StopRecording();
  if (recorder_ && overlay_) overlay_->SetElapsed(ElapsedText(recorder_->elapsed()));
  ReportEndings(false);
}

}  // namespace plix
