#include "live/recorder.hpp"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#include "media/rational.hpp"
#include "media/video_writer.hpp"

namespace plix {

namespace {

class VideoRecording : public FrameWriter {
 public:
  explicit VideoRecording(std::unique_ptr<VideoWriter> video) : video_(std::move(video)) {}
  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override {
    return video_->Write(frame, ms, error);
  }
  bool WriteSound(const SoundChunk& chunk, std::string* error) override { return video_->WriteSound(chunk, error); }
  bool Finish(std::string* error) override { return video_->Finish(error); }

 private:
  std::unique_ptr<VideoWriter> video_;
};

// How far the recording's threads stand back: under contention the live picture gets about ten times their share.
constexpr int kGiveWayNice = 10;

// Lowers the calling thread's priority (on Linux, niceness is each thread's own, and threads it starts inherit it).
void GiveWayToTheLivePicture() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kGiveWayNice); }

// How long the worker waits for a frame before it writes the sound that came meanwhile.
constexpr std::chrono::milliseconds kSoundWait{20};

// Keeps the part of chunk between from and to (ms); false when none is left.
bool Cut(SoundChunk& chunk, int64_t from, int64_t to) {
  // Dividing by channels, and by rate below, relies on AddSound queueing only well-formed chunks.
  const auto frames = static_cast<int64_t>(chunk.samples.size()) / chunk.channels;
  // Sample frames before from, rounded up, and up to to, rounded down.
  const int64_t skip = chunk.ms < from ? std::min(frames, ((from - chunk.ms) * chunk.rate + 999) / 1000) : 0;
  // Before a stop, to is the largest int64_t and would overflow the product. With to at 1000, a
  // 48000 Hz chunk at 990 keeps 10 * 48000 / 1000 = 480 sample frames; one that starts after to is
  // clamped to 0.
  const int64_t keep = to == std::numeric_limits<int64_t>::max()
                           ? frames
                           : std::clamp<int64_t>((to - chunk.ms) * chunk.rate / 1000, 0, frames);
  if (keep <= skip) return false;
  // The tail goes first, because keep counts from the chunk's old start, which the erase moves.
  chunk.samples.resize(static_cast<size_t>(keep * chunk.channels));
  chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + skip * chunk.channels);
  // A 44100 Hz chunk at -5 skips 221 sample frames (220.5 rounded up), which rounds back to 5 ms,
  // so it now starts at 0.
  chunk.ms += (skip * 1000 + chunk.rate / 2) / chunk.rate;
  return true;
}

}  // namespace

VideoSettings RecordingSettings(cv::Size size, bool sound) {
  VideoSettings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.timeBase = Rational{1, 1000};
  settings.live = true;
  settings.sound = sound;
  settings.preset = RecordingPreset(size);
  return settings;
}

std::string RecordingPreset(cv::Size size) {
  return static_cast<int64_t>(size.width) * size.height >= 1920 * 1080 ? "ultrafast" : "veryfast";
}

std::unique_ptr<FrameWriter> OpenVideoRecording(const std::string& path, cv::Size size, bool sound,
                                                std::string* error) {
  std::unique_ptr<VideoWriter> video;
  // The encoder starts its threads as it opens: on a thread that gives way, they inherit its priority.
  std::thread opener([&] {
    GiveWayToTheLivePicture();
    video = VideoWriter::Open(path, RecordingSettings(size, sound), error);
  });
  opener.join();
  if (!video) return nullptr;
  return std::make_unique<VideoRecording>(std::move(video));
}

Recorder::Recorder(std::unique_ptr<FrameWriter> writer, Clock clock, size_t queueLimit, Worker worker)
    : writer_(std::move(writer)),
      clock_(std::move(clock)),
      start_(clock_()),
      queue_(queueLimit, kQueueBytes),
      sound_(kSoundQueueLimit, kSoundQueueBytes) {
  worker_ = std::thread([this, worker] {
    if (worker == Worker::kGivesWay) GiveWayToTheLivePicture();
    Run();
  });
}

Recorder::~Recorder() {
  std::string ignored;
  Stop(&ignored);
}

int64_t Recorder::Now() const { return clock_() - start_; }

// Stamps rise even within one millisecond: with lastMs_ and the clock both at 40, the next is 41.
// Callers hold mutex_, which guards lastMs_.
int64_t Recorder::NextStamp() const { return std::max(Now(), lastMs_ + 1); }

void Recorder::Add(const cv::Mat& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || failed_) return;
  const int64_t ms = NextStamp();
  if (!queue_.TryPush(Item{frame, ms}, frame.total() * frame.elemSize())) {
    ++dropped_;
    return;
  }
  // Only a queued frame gets here, so a dropped one neither uses up a stamp nor is repeated at the
  // end.
  last_ = frame;
  lastMs_ = ms;
}

void Recorder::AddSound(SoundChunk chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || failed_) return;
  chunk.ms -= start_;
  const size_t bytes = chunk.samples.size() * sizeof(float);
  if (!Wellformed(chunk) || !sound_.TryPush(std::move(chunk), bytes)) ++soundDropped_;
  heard_ = true;
}

void Recorder::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // With the last frame at 960 and the stop at 1000, it is repeated at 1000; if the clock has
    // not passed the last stamp, there is nothing to extend.
    if (!failed_ && !last_.empty() && Now() > lastMs_) final_ = Item{last_, NextStamp()};
    last_.release();
    stopMs_ = std::max(Now(), lastMs_);
  }
  // Closed only after final_ and stopMs_ are set, as the worker relies on both once it sees the
  // queue end.
  queue_.Close();
  sound_.Close();
}

bool Recorder::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool Recorder::Stop(std::string* error) {
  RequestStop();
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) *error = failure_;
  return !failed_;
}

bool Recorder::WriteFrame(Item& item) {
  std::string why;
  const bool ok = writer_->Write(item.frame, item.ms, &why);
  item.frame.release();  // the pixels are freed here, not under the lock
  if (!ok) {
    KeepFailure(why);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++written_;
  return true;
}

// Takes mutex_ itself, so it must not be called with the lock held.
void Recorder::KeepFailure(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  failure_ = why;
}

bool Recorder::WriteSound() {
  SoundChunk chunk;
  while (sound_.TryPop(chunk)) {
    // Read afresh for each chunk, as RequestStop may set it while the worker is draining.
    int64_t stop = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop = stopMs_;
    }
    if (!Cut(chunk, 0, stop)) continue;
    std::string why;
    if (!writer_->WriteSound(chunk, &why)) {
      KeepFailure(why);
      return false;
    }
  }
  return true;
}

void Recorder::Run() {
  Item item;
  bool ok = true;
  using Popped = BoundedQueue<Item>::Popped;
  for (;;) {
    bool heard = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heard = heard_;
    }
    // Until sound comes there is nothing to write between frames: the worker sleeps until one comes.
    const Popped popped = heard ? queue_.PopFor(item, kSoundWait) : queue_.Pop(item) ? Popped::kItem : Popped::kEnd;
    // The sound that came before a frame goes first.
    ok = WriteSound();
    if (!ok || popped == Popped::kEnd) break;
    if (popped == Popped::kItem && !(ok = WriteFrame(item))) break;
  }
  // After a failure nothing is taken any more, and what is still queued is let go.
  queue_.Close();
  sound_.Close();
  while (queue_.Pop(item)) item.frame.release();
  if (ok) ok = WriteSound();
  {
    // Unless a write failed, the queue ended because RequestStop closed it, after setting the final frame.
    std::lock_guard<std::mutex> lock(mutex_);
    item = std::move(final_);
  }
  if (ok && !item.frame.empty()) ok = WriteFrame(item);
  std::string why;
  ok = ok && writer_->Finish(&why);
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed write has already kept its reason, so only a failure of Finish is stored here.
  if (!ok && !failed_) {
    failed_ = true;
    failure_ = why;
  }
  // Set under the same lock as the outcome, so whoever sees done() true finds it settled; the
  // thread may still be returning, which Stop's join covers.
  done_ = true;
}

bool Recorder::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::chrono::milliseconds Recorder::elapsed() const { return std::chrono::milliseconds(Now()); }

int64_t Recorder::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

int64_t Recorder::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

int64_t Recorder::soundDropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return soundDropped_;
}

}  // namespace plix
