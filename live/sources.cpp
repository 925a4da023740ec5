#include "live/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/bounded_queue.hpp"
#include "base/file_path.hpp"
#include "media/library_messages.hpp"
#include "media/picture_file.hpp"
#include "media/rational.hpp"
#include "media/sound_reader.hpp"
#include "media/stream_copy.hpp"
#include "media/video_reader.hpp"

namespace plix {

namespace {

// A video file's sound, decoded a few stretches ahead on a thread of its own,
// so that the frames' thread only takes what is ready. Sound that cannot be
// decoded further ends there; the frames go on.
class FileSound : public TimedSound {
 public:
  // Stretches decoded ahead: a few hundred milliseconds of sound.
  static constexpr size_t kAhead = 16;
  static constexpr size_t kAheadBytes = 4 << 20;

  explicit FileSound(std::unique_ptr<SoundReader> reader) : reader_(std::move(reader)), ahead_(kAhead, kAheadBytes) {
    decoder_ = std::thread([this] {
      SoundChunk chunk;
      std::string ignored;
      while (reader_->Next(&chunk, &ignored)) {
        const size_t bytes = chunk.samples.size() * sizeof(float);
        if (!ahead_.Push(std::move(chunk), bytes)) break;
      }
      ahead_.Close();
    });
  }
  ~FileSound() override {
    ahead_.Close();
    decoder_.join();
  }

  // Waits only when the next stretch is not decoded yet.
  bool Read(SoundChunk* chunk) override { return ahead_.Pop(*chunk); }

 private:
  std::unique_ptr<SoundReader> reader_;
  BoundedQueue<SoundChunk> ahead_;
  std::thread decoder_;
};

// A video file's frames with the times its stream gives them; its other
// streams are passed over, and its sound is decoded on its own when asked for.
class VideoFileFrames : public TimedFrames {
 public:
  // Null, with the reason, unless the file is a video whose first frame decodes:
  // a file that opens but never gives a frame is told at once, not waited for.
  static std::unique_ptr<VideoFileFrames> Open(const std::string& path, std::string* error) {
    std::unique_ptr<VideoReader> reader = VideoReader::Open(path, error);
    if (!reader) return nullptr;
    std::unique_ptr<VideoFileFrames> frames(new VideoFileFrames(path, std::move(reader)));
    if (!frames->Decode(frames->first_, &frames->firstMs_)) {
      *error = frames->error_.empty() ? "no frame of its video can be decoded" : frames->error_;
      return nullptr;
    }
    return frames;
  }

  bool Read(cv::Mat& frame, double* ms) override {
    if (first_.empty()) return Decode(frame, ms);
    cv::swap(frame, first_);
    first_.release();
    *ms = firstMs_;
    return true;
  }

  std::unique_ptr<TimedSound> Sound(double fromMs) override {
    std::string ignored;
    std::unique_ptr<SoundReader> sound = SoundReader::Open(path_, &ignored);
    if (!sound || !sound->Seek(static_cast<int64_t>(std::floor(fromMs)), &ignored)) return nullptr;
    return std::make_unique<FileSound>(std::move(sound));
  }

 private:
  VideoFileFrames(std::string path, std::unique_ptr<VideoReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {}

  // False at the end, and at an error, whose reason is kept.
  bool Decode(cv::Mat& frame, double* ms) {
    const Rational unit = reader_->timeBase();
    for (;;) {
      int64_t pts = 0;
      switch (reader_->Next(frame, &pts, &passedOver_, &error_)) {
        case VideoReader::Got::kFrame:
          *ms = 1000.0 * static_cast<double>(pts) * unit.num / unit.den;
          return true;
        case VideoReader::Got::kPacket:
          continue;
        case VideoReader::Got::kEnd:
        case VideoReader::Got::kError:
          return false;
      }
    }
  }

  std::string path_;
  std::unique_ptr<VideoReader> reader_;
  StreamPacket passedOver_;
  cv::Mat first_;
  double firstMs_ = 0;
  std::string error_;
};

// Video4Linux devices (/dev/video*) have this major number.
constexpr unsigned kVideoDeviceMajor = 81;

// Of the files that are not regular, only video devices are sources: the
// back-ends would wait forever on a FIFO and misread other devices.
bool IsSourceFile(const struct stat& st, std::string* error) {
  if (IsVideoDevice(st)) return true;
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) *error = "is " + kind + (S_ISCHR(st.st_mode) ? ", not a video device" : "");
  return kind.empty();
}

}  // namespace

bool StillSource::Next(cv::Mat& frame) {
  picture_.copyTo(frame);
  return true;
}

PacedSource::PacedSource(std::unique_ptr<TimedFrames> frames, Clock clock)
    : frames_(std::move(frames)), clock_(std::move(clock)) {}

bool PacedSource::Next(cv::Mat& frame) {
  if (!havePending_) {
    if (ended_ || !frames_->Read(pending_, &pendingMs_)) {
      ended_ = true;
      return false;
    }
    havePending_ = true;
  }
  const int64_t now = clock_();
  if (!started_) {
    started_ = true;
    startClock_ = now;
    startMs_ = pendingMs_;
  }
  const double due = startMs_ + static_cast<double>(now - startClock_);
  HandSound(due);
  if (pendingMs_ > due) return false;
  // The pending frame is due; a later one that is due as well replaces it.
  for (;;) {
    double aheadMs = 0;
    if (!frames_->Read(ahead_, &aheadMs)) {
      ended_ = true;
      havePending_ = false;
      cv::swap(frame, pending_);
      return true;
    }
    const bool later = aheadMs > pendingMs_;
    if (!later || aheadMs > due) {
      cv::swap(frame, pending_);
      cv::swap(pending_, ahead_);
      // Without increasing times there is no pace to keep: the next tick takes it.
      pendingMs_ = later ? aheadMs : due;
      return true;
    }
    cv::swap(pending_, ahead_);
    pendingMs_ = aheadMs;
  }
}

bool PacedSource::SetSoundSink(SoundSink sink) {
  sound_.reset();
  haveSoundAhead_ = false;
  sink_ = std::move(sink);
  if (!sink_) return true;
  // Mid-way the sound starts where the video is; before the first frame, at its start.
  const double from = started_ ? startMs_ + static_cast<double>(clock_() - startClock_) : 0;
  sound_ = frames_->Sound(from);
  if (!sound_) sink_ = nullptr;
  return sound_ != nullptr;
}

void PacedSource::HandSound(double due) {
  while (sound_) {
    if (!haveSoundAhead_ && !(haveSoundAhead_ = sound_->Read(&soundAhead_))) {
      sound_.reset();
      return;
    }
    if (static_cast<double>(soundAhead_.ms) > due + kSoundAheadMs) return;
    SoundChunk chunk = std::move(soundAhead_);
    haveSoundAhead_ = false;
    chunk.ms = startClock_ + std::llround(static_cast<double>(chunk.ms) - startMs_);
    sink_(std::move(chunk));
  }
}

std::unique_ptr<FrameSource> OpenSource(const std::string& source, std::string* error, const Clock& clock) {
  QuietLibraryLog quiet;
  int number = 0;
  if (ParseCameraNumber(source, &number)) {
    auto camera = OpenCamera(number);
    if (!camera) *error = "camera " + source + " cannot be opened";
    return camera;
  }
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) {
    *error = "no such file";
    return nullptr;
  }
  if (!IsSourceFile(st, error)) return nullptr;
  if (S_ISREG(st.st_mode) && cv::haveImageReader(source)) {
    cv::Mat picture = ReadPicture(source, cv::IMREAD_COLOR, error);
    if (picture.empty()) return nullptr;
    return std::make_unique<StillSource>(std::move(picture));
  }
  if (S_ISCHR(st.st_mode)) {
    auto device = OpenCamera(source);
    if (!device) *error = "not a video device that can be opened";
    return device;
  }
  std::string why;
  std::unique_ptr<VideoFileFrames> video = VideoFileFrames::Open(source, &why);
  if (!video) {
    *error = "not a picture or video that can be opened: " + why;
    return nullptr;
  }
  return std::make_unique<PacedSource>(std::move(video), clock);
}

}  // namespace plix
