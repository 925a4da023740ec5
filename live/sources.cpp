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

// A frame of a video file, made BGR by its reader when it is wanted; the
// first one, made at once to see that the file gives frames, is kept as made.
class FileFrame : public TimedFrame {
 public:
  FileFrame(std::shared_ptr<VideoReader> reader, VideoPicture picture, double ms)
      : reader_(std::move(reader)), picture_(std::move(picture)), ms_(ms) {}
  double ms() const override { return ms_; }
  bool Picture(cv::Mat& frame) override {
    if (!made_.empty()) {
      frame = std::move(made_);
      return true;
    }
    std::string ignored;
    return Make(frame, &ignored);
  }
  // The picture, with the reason when it cannot be made.
  bool Make(cv::Mat& frame, std::string* error) { return reader_->Convert(picture_, frame, error); }
  void Keep(cv::Mat made) { made_ = std::move(made); }

 private:
  std::shared_ptr<VideoReader> reader_;  // kept while a frame of it waits
  VideoPicture picture_;
  double ms_;
  cv::Mat made_;
};

// A video file's frames with the times its stream gives them; its other
// streams are passed over, and its sound is decoded on its own when asked for.
class VideoFileFrames : public TimedFrames {
 public:
  // Null, with the reason, unless the file is a video whose first frame can be
  // made: a file that opens but never gives a frame is told at once, not waited for.
  static std::unique_ptr<VideoFileFrames> Open(const std::string& path, std::string* error) {
    std::shared_ptr<VideoReader> reader = VideoReader::Open(path, error);
    if (!reader) return nullptr;
    std::unique_ptr<VideoFileFrames> frames(new VideoFileFrames(path, std::move(reader)));
    frames->first_ = frames->Decode();
    cv::Mat made;
    if (!frames->first_ || !frames->first_->Make(made, &frames->error_)) {
      *error = frames->error_.empty() ? "no frame of its video can be decoded" : frames->error_;
      return nullptr;
    }
    frames->first_->Keep(std::move(made));
    return frames;
  }

  std::unique_ptr<TimedFrame> Read() override {
    if (first_) return std::move(first_);
    return Decode();
  }

  std::unique_ptr<TimedSound> Sound(double fromMs) override {
    std::string ignored;
    std::unique_ptr<SoundReader> sound = SoundReader::Open(path_, &ignored);
    if (!sound || !sound->Seek(static_cast<int64_t>(std::floor(fromMs)), &ignored)) return nullptr;
    return std::make_unique<FileSound>(std::move(sound));
  }

 private:
  VideoFileFrames(std::string path, std::shared_ptr<VideoReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {}

  // Null at the end, and at an error, whose reason is kept; the decoder is let
  // go of then, as soon as the frames still waiting are.
  std::unique_ptr<FileFrame> Decode() {
    while (reader_) {
      VideoPicture picture;
      int64_t pts = 0;
      switch (reader_->Next(&picture, &pts, &passedOver_, &error_)) {
        case VideoReader::Got::kFrame: {
          const Rational unit = reader_->timeBase();
          const double ms = 1000.0 * static_cast<double>(pts) * unit.num / unit.den;
          return std::make_unique<FileFrame>(reader_, std::move(picture), ms);
        }
        case VideoReader::Got::kPacket:
          continue;
        case VideoReader::Got::kEnd:
        case VideoReader::Got::kError:
          reader_.reset();
      }
    }
    return nullptr;
  }

  std::string path_;
  std::shared_ptr<VideoReader> reader_;  // until the end
  StreamPacket passedOver_;
  std::unique_ptr<FileFrame> first_;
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
  if (!pending_) {
    if (ended_ || !(pending_ = frames_->Read())) {
      ended_ = true;
      return false;
    }
    pendingMs_ = pending_->ms();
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
    std::unique_ptr<TimedFrame> ahead = frames_->Read();
    if (!ahead) ended_ = true;
    const bool later = ahead && ahead->ms() > pendingMs_;
    if (!ahead || !later || ahead->ms() > due) {
      const std::unique_ptr<TimedFrame> given = std::exchange(pending_, std::move(ahead));
      // Without increasing times there is no pace to keep: the next tick takes it.
      if (pending_) pendingMs_ = later ? pending_->ms() : due;
      if (given->Picture(frame)) return true;
      // A frame that cannot be made ends the video where it is.
      ended_ = true;
      pending_.reset();
      return false;
    }
    pending_ = std::move(ahead);
    pendingMs_ = pending_->ms();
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
